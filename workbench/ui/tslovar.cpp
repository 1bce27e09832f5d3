// Tslovar: the dictionary search window, its grid of value cells and its key list.
#include "ui/tslovar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTableWidget>

#include "model/cell_language.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "ui/tfhelp.h"
#include "ui/tview.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// Entries this close to the list's end make Down and Page Down fetch more.
constexpr int kNearEnd = 7;

// The value cells' editor reports every change of its text, so that the key
// list follows the typing.
class ValueDelegate : public QStyledItemDelegate {
 public:
  // keys is the object that sees each editor's keys before the editor does. edited is called with
  // the grid row and the new text after every change the user types.
  ValueDelegate(QObject* parent, QObject* keys, std::function<void(int, const QString&)> edited)
      : QStyledItemDelegate(parent), keys_(keys), edited_(std::move(edited)) {}

  // Every line editor made for a value cell becomes the open one and gets the window's event
  // filter, so F9, F3 and Esc still work while typing. Its textEdited signal reports the row the
  // editor was made for. The connection is bound to the editor, so it goes away with the editor.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      open_ = line;
      line->installEventFilter(keys_);
      const int row = index.row();
      // A copy of the callback goes into the lambda, so the connection keeps its own callback for
      // as long as the editor lives.
      auto edited = edited_;
      QObject::connect(line, &QLineEdit::textEdited, line, [edited, row](const QString& text) { edited(row, text); });
    }
    return editor;
  }

  // Puts the text being typed into its cell and closes the editor.
  void commitOpenEditor() {
    // open_ is a QPointer, so it is null once the editor has been destroyed, and then there is
    // nothing to commit.
    if (open_.isNull()) return;
    QWidget* editor = open_.data();
    // Cleared before emitting, so a nested call made while the editor commits or closes finds no
    // editor and does nothing.
    open_.clear();
    // commitData comes before closeEditor so the typed text reaches the cell's item before the
    // editor is gone.
    emit commitData(editor);
    emit closeEditor(editor);
  }

 private:
  QObject* keys_;  // sees the editor's keys first
  std::function<void(int, const QString&)> edited_;
  // mutable because createEditor, which records the editor, is const.
  mutable QPointer<QLineEdit> open_;
};

}  // namespace

// Without a current server, or when the table's structure fails to load, there is no model and no
// rows. The window then opens with an empty grid.
Tslovar::Tslovar(ServerList& servers, const QString& tableName, QWidget* parent)
    : QMainWindow(parent), servers_(servers) {
  setWindowTitle(t(wbtexts::kDictTitle));
  buildWidgets();
  if (tServer* server = servers_.current()) {
    model_ = std::make_unique<tBazaLight>(*server);
    if (model_->LoadStructure(tableName)) loadRows();
  }
  // setCurrentCell already fires currentCellChanged, which calls showKeys(0). The explicit call
  // asks nothing again when the same row and text already have a filled list.
  if (!rows_.empty()) {
    table->setCurrentCell(0, 1);
    showKeys(0);
  }
  resize(420, 520);
}

Tslovar::~Tslovar() = default;

void Tslovar::buildWidgets() {
  QAction* search = menuBar()->addAction(t(wbtexts::kDictSearch));
  connect(search, &QAction::triggered, this, [this] { this->search(); });
  QMenu* view = menuBar()->addMenu(t(wbtexts::kMenuView));
  aStatusBar = view->addAction(t(wbtexts::kMenuStatusBar));
  aStatusBar->setCheckable(true);
  aStatusBar->setChecked(true);
  aSearchMode = view->addAction(t(wbtexts::kMenuSearchMode));
  aSearchMode->setCheckable(true);
  // "Режим поиска" works as a one-shot command: its check is undone at once. "Обычный режим" stays
  // checked.
  connect(aSearchMode, &QAction::triggered, this, [this] {
    aSearchMode->setChecked(false);
    emit searchModeChosen();
  });
  aNormalMode = view->addAction(t(wbtexts::kDictNormalMode));
  aNormalMode->setCheckable(true);
  connect(aNormalMode, &QAction::triggered, this, [this] {
    aNormalMode->setChecked(true);
    emit normalModeChosen();
  });
  QMenu* help = menuBar()->addMenu(t(wbtexts::kMenuHelp));
  help->addAction(t(wbtexts::kMenuAbout), this, [this] { TfHelp(this).exec(); })->setShortcut(Qt::SHIFT | Qt::Key_F1);
  help->addAction(t(wbtexts::kMenuHelpFile))->setShortcut(Qt::Key_F1);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  table = new QTableWidget(0, 2, splitter);
  table->horizontalHeader()->setVisible(false);
  table->verticalHeader()->setVisible(false);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Only the value column gets the delegate. Typing refreshes the key list only when the edited
  // row is the current one.
  table->setItemDelegateForColumn(1, new ValueDelegate(table, this, [this](int row, const QString&) {
    if (row == table->currentRow()) showKeys(row);
  }));
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  // The grid, its viewport and the key list all pass through eventFilter: the window's keys first,
  // then the list's keys, viewport resizes and the grid's key releases.
  table->installEventFilter(this);
  table->viewport()->installEventFilter(this);  // its resizing refits the columns
  lbKeys = new QListWidget(splitter);
  lbKeys->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lbKeys->installEventFilter(this);
  splitter->addWidget(table);
  splitter->addWidget(lbKeys);
  setCentralWidget(splitter);

  for (const char* pane : {wbtexts::kDictPaneSearch, wbtexts::kDictPaneClear, wbtexts::kDictPaneMinimise}) {
    statusBar()->addWidget(new QLabel(t(pane), this));
  }

  popup = new QMenu(this);
  aClear = popup->addAction(t(wbtexts::kDictClear), this, [this] { clearCurrent(); });
  aChangeIndex = popup->addAction(t(wbtexts::kDictChangeIndex), this, [this] { changeIndex(); });
  // The click point is in viewport coordinates, so it is mapped to global coordinates before the
  // menu opens there.
  connect(table, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup->exec(table->viewport()->mapToGlobal(at)); });

  connect(table, &QTableWidget::currentCellChanged, this, [this](int row, int) {
    // "Сменить индекс..." is enabled only for a real row whose field has more than one index. The
    // row is -1 when the grid loses its current cell.
    aChangeIndex->setEnabled(row >= 0 && row < int(rows_.size()) && rows_[size_t(row)].field->indexes.size() > 1);
    if (row >= 0) showKeys(row);
  });
  // A click copies the key but leaves the list as it is; Enter in the list copies the key and also
  // reloads the list from the new text.
  connect(lbKeys, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { copyKey(lbKeys->row(item), false); });
  // Scrolling to the bottom, or letting go of the slider, fetches the next page. nextPage returns
  // at once while items are being added or when all keys have been read.
  connect(lbKeys->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (value == lbKeys->verticalScrollBar()->maximum()) nextPage();
  });
  connect(lbKeys->verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { nextPage(); });

}

void Tslovar::loadRows() {
  // Each row keeps a pointer into the model's field vectors. Each field with a search index gets
  // its key list and key count now, one count request per such field when the window opens.
  auto addRow = [this](Field& field) {
    Row row;
    row.field = &field;
    if (field.searchIndexPtr() != nullptr) readCount(row);
    const int r = table->rowCount();
    table->insertRow(r);
    auto* alias = new QTableWidgetItem(field.alias);
    // The alias column is read-only; only column 1 takes values.
    alias->setFlags(alias->flags() & ~Qt::ItemIsEditable);
    table->setItem(r, 0, alias);
    // Every row gets an item in column 1, so later item(r, 1)->setText calls never see null.
    table->setItem(r, 1, new QTableWidgetItem());
    rows_.push_back(std::move(row));
  };
  for (Field& field : model_->fields) addRow(field);
  for (GroupSlot& slot : model_->groups) {
    // Each group gets exactly one instance so its fields exist. Row::field points into
    // instances[0].fields, so resizing them later would leave the rows with dangling pointers.
    slot.instances.resize(1);
    for (Field& field : slot.instances[0].fields) addRow(field);
  }
  // Column 0 fits the longest alias, and fitColumns gives column 1 the rest of the width.
  table->resizeColumnToContents(0);
  fitColumns();
}

bool Tslovar::readCount(Row& row) {
  tServer* server = servers_.current();
  const Index* index = row.field->searchIndexPtr();
  // The old key list is dropped first. Without a server or a search index the row ends with no key
  // list, which is what keyCount and showKeys test. Any other failed count keeps the new list and
  // returns false, but only a refusal is reported here.
  row.keys.reset();
  if (server == nullptr || index == nullptr) return false;
  row.keys = std::make_unique<IndexValues>(*server, index->qualifiedName);
  row.keys->setPageSize(kKeysPage);
  const IndexAnswer answer = row.keys->readTotal();
  if (answer.reply == IndexReply::refused) messages::show(t(wbtexts::kDictCountFailed) + answer.text);
  return answer.reply == IndexReply::ok;
}

uint64_t Tslovar::keyCount(int row) const {
  // Out-of-range rows and rows without a key list count as 0.
  if (row < 0 || row >= int(rows_.size()) || !rows_[size_t(row)].keys) return 0;
  return rows_[size_t(row)].keys->total();
}

QString Tslovar::indexName(int row) const {
  if (row < 0 || row >= int(rows_.size())) return QString();
  const Index* index = rows_[size_t(row)].field->searchIndexPtr();
  return index ? index->qualifiedName : QString();
}

void Tslovar::showKeys(int row) {
  // loading_ is set while showAnswer adds items. Scroll signals raised by the growing list must
  // not start another request in the middle.
  if (row < 0 || row >= int(rows_.size()) || loading_) return;
  Row& shown = rows_[size_t(row)];
  // An open cell editor holds what is being typed.
  QString text;
  if (auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(row, 1)))) {
    text = editor->text();
  } else if (const QTableWidgetItem* item = table->item(row, 1)) {
    text = item->text();
  }
  text = text.trimmed();
  // A move to another row, or an empty cell, rewrites the title with the row's key count. For
  // example, an index holding 1200 keys gives the title text followed by "1200)".
  const bool otherRow = row != shownRow_;
  if (otherRow || text.isEmpty()) {
    setWindowTitle(t(wbtexts::kDictKeysTitle) + QString::number(keyCount(row)) + QLatin1Char(')'));
  }
  // A row without a key list empties the list and becomes the shown row, so nextPage finds no keys
  // and fetches nothing.
  if (!shown.keys) {
    shownRow_ = row;
    shownText_.clear();
    lbKeys->clear();
    return;
  }
  // The same text in the same row asks for nothing again.
  if (!otherRow && text == shownText_ && lbKeys->count() > 0) return;
  shownRow_ = row;
  shownText_ = text;
  lbKeys->clear();
  // The list is cleared before restarting because showAnswer appends only the keys beyond the
  // list's current count.
  showAnswer(shown.keys->restart(text));
}

void Tslovar::nextPage() {
  if (loading_ || shownRow_ < 0 || shownRow_ >= int(rows_.size())) return;
  IndexValues* keys = rows_[size_t(shownRow_)].keys.get();
  if (keys == nullptr || keys->atEnd()) return;
  showAnswer(keys->nextPage());
}

void Tslovar::showAnswer(const IndexAnswer& answer) {
  loading_ = true;
  // keys() holds every key read so far. Only those past the list's current count are added: with
  // 50 entries shown and 100 keys after nextPage, items 50 to 99 are appended.
  const std::vector<std::string>& keys = rows_[size_t(shownRow_)].keys->keys();
  for (size_t i = size_t(lbKeys->count()); i < keys.size(); ++i) {
    auto* item = new QListWidgetItem(ShownKey(keys[i]), lbKeys);
    // The shown text may differ from the key, so the exact bytes ride along in kKeyRole, and
    // copyKey reads them from there.
    item->setData(kKeyRole, QByteArray::fromStdString(keys[i]));
  }
  loading_ = false;
  // A value that does not suit the field's type simply has no keys; a lost
  // server has been reported by the request client.
  if (answer.reply == IndexReply::refused) messages::show(t(wbtexts::kDictKeysFailed));
}

void Tslovar::copyKey(int item, bool list) {
  const int row = table->currentRow();
  if (item < 0 || item >= lbKeys->count() || row < 0 || row >= int(rows_.size())) return;
  const QString value = KeyValue(lbKeys->item(item)->data(kKeyRole).toByteArray().toStdString());
  // An open editor is committed first; otherwise closing it later would write its own text over
  // the copied key.
  commitEditor();
  table->item(row, 1)->setText(value);
  if (list) showKeys(row);
}

void Tslovar::commitEditor() {
  // dynamic_cast yields null when column 1 has some other delegate, and then nothing is committed.
  if (auto* delegate = dynamic_cast<ValueDelegate*>(table->itemDelegateForColumn(1))) delegate->commitOpenEditor();
}

void Tslovar::clearValues() {
  commitEditor();
  for (int r = 0; r < table->rowCount(); ++r) table->item(r, 1)->setText(QString());
  if (table->currentRow() >= 0) showKeys(table->currentRow());
}

void Tslovar::clearCurrent() {
  const int row = table->currentRow();
  if (row < 0) return;
  commitEditor();
  table->item(row, 1)->setText(QString());
  // shownRow_ = -1 makes showKeys treat the row as a new one, so the title is refreshed and the
  // keys are requested again from the start.
  shownRow_ = -1;
  showKeys(row);
}

void Tslovar::changeIndex() {
  const int row = table->currentRow();
  if (row < 0 || row >= int(rows_.size())) return;
  Row& current = rows_[size_t(row)];
  Field& field = *current.field;
  // Index numbers start at 1, and the first number other than the current one is chosen. With
  // three indexes, index 1 gives 2, while 2 and 3 both give 1. A field with one index changes
  // nothing.
  for (int number = 1; number <= int(field.indexes.size()); ++number) {
    if (number == field.searchIndex) continue;
    field.setSearchIndex(number);
    // The new index needs its own key list and count. The forced reload then shows its keys from
    // the cell's text.
    readCount(current);
    shownRow_ = -1;
    showKeys(row);
    return;
  }
}

TView* Tslovar::search() {
  if (model_ == nullptr || rows_.empty()) return nullptr;
  commitEditor();
  // Rows were built in the same order as the model's fields and groups, so row i's trimmed cell
  // text goes into row i's field.
  for (int r = 0; r < int(rows_.size()); ++r) rows_[size_t(r)].field->value = table->item(r, 1)->text().trimmed();
  // CheckSearchValues returns a non-empty message for unusable values; the message is shown and no
  // search runs.
  if (const QString bad = CheckSearchValues(*model_); !bad.isEmpty()) {
    messages::show(bad);
    return nullptr;
  }
  // The view is a direct child shown as its own window, which lets closeEvent find it with
  // FindDirectChildrenOnly.
  auto* view = new TView(servers_, *model_, this);
  view->setWindowFlag(Qt::Window);
  // When the search fails or finds nothing, the unshown view is deleted here and nullptr is
  // returned.
  if (!view->search(BuildSelect(*model_))) {
    delete view;
    return nullptr;
  }
  view->show();
  return view;
}

void Tslovar::minimise() {
  // Without a notification area this is an ordinary minimise. changeEvent calls minimise only when
  // an area exists, so the two do not loop.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    showMinimized();
    return;
  }
  // The tray icon is made on first use and reused afterwards.
  if (tray == nullptr) {
    tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray->setToolTip(QApplication::applicationDisplayName());
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // A right click on the icon opens the popup menu at the cursor without restoring the window.
      // Click and double click restore it.
      if (reason == QSystemTrayIcon::Context) {
        raise();
        popup->exec(QCursor::pos());
        return;
      }
      if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
      showNormal();
      raise();
      activateWindow();
    });
  }
  tray->show();
  // The window is hidden only after the icon shows, so it can always be brought back.
  hide();
}

bool Tslovar::eventFilter(QObject* watched, QEvent* event) {
  // The window's own keys come before those of its widgets.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_F9:
        search();
        return true;
      case Qt::Key_F3:
        clearValues();
        return true;
      case Qt::Key_Escape:
        minimise();
        return true;
      default:
        break;
    }
  }
  if (watched == lbKeys && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      copyKey(lbKeys->currentRow(), true);
      return true;
    }
    // Down or Page Down within kNearEnd entries of the end fetches more. With 50 entries, rows 43
    // to 49 trigger nextPage. The key is not consumed, so the selection still moves.
    if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && lbKeys->currentRow() >= lbKeys->count() - kNearEnd) {
      nextPage();
    }
  }
  if (watched == table->viewport() && event->type() == QEvent::Resize) fitColumns();
  // A key release in the grid, such as an arrow that moved rows, refreshes the keys. showKeys asks
  // nothing when the row and text are unchanged.
  if (watched == table && event->type() == QEvent::KeyRelease && table->currentRow() >= 0) {
    showKeys(table->currentRow());
  }
  return QMainWindow::eventFilter(watched, event);
}

void Tslovar::closeEvent(QCloseEvent* event) {
  // The document views go first, each offering to save its edits; one that
  // stays open keeps this window open too.
  for (TView* view : findChildren<TView*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only visible views are asked. close() returns false when the view refused, for example when
    // the user chose to keep unsaved edits.
    if (view->isVisible() && !view->close()) {
      event->ignore();
      return;
    }
  }
  QMainWindow::closeEvent(event);
}

void Tslovar::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The window's own minimise command goes to the notification area too.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && QSystemTrayIcon::isSystemTrayAvailable()) {
    minimise();
  }
}

void Tslovar::fitColumns() {
  if (table == nullptr) return;
  // Column 1 takes the viewport's width minus column 0, but no less than 40. For example, a
  // 400-pixel viewport with a 120-pixel column 0 gives 280.
  table->setColumnWidth(1, std::max(40, table->viewport()->width() - table->columnWidth(0)));
}
