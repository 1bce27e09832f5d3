// TView: the dictionary's document view, a host of the editing and list pages.
#include "ui/tview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/document_pages.h"
#include "ui/edit_grid.h"
#include "ui/list_export.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// Tab indices as added in the constructor: 0 query, 1 edit, 2 input, 3 list, 4 query again. Tabs
// 0, 2 and 4 are hidden.
constexpr int kEditPage = 1;
constexpr int kListPage = 3;

QToolBar* textBar(QWidget* parent) {
  auto* bar = new QToolBar(parent);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return bar;
}

}  // namespace

// Without a current server, or when the structure fails to load, model_ stays null and the
// constructor returns early. search then returns false.
TView::TView(ServerList& servers, const tBazaLight& dictionary, QWidget* parent)
    : QMainWindow(parent), servers_(servers) {
  // Closing deletes the view, and Tslovar::search deletes one whose search failed before it was
  // ever shown.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(t(wbtexts::kViewTitle));
  pw_.pages = new QTabWidget(this);
  // The search form's widgets exist for the pages' sake; their page stays hidden.
  auto* queryPage = new QWidget(pw_.pages);
  auto* queryBar = textBar(queryPage);
  pw_.aSearch = queryBar->addAction(t(wbtexts::kSearchF9));
  pw_.aClearSearch = queryBar->addAction(t(wbtexts::kClearSearch));
  pw_.cSel = new QComboBox(queryBar);
  pw_.cSel->addItem(t(wbtexts::kSelActual));
  queryBar->addWidget(pw_.cSel);
  pw_.lKolDoc = new QLabel(queryBar);
  queryBar->addWidget(pw_.lKolDoc);
  pw_.pages->addTab(queryPage, t(wbtexts::kPageQuery));
  pw_.pages->addTab(buildEditPage(), t(wbtexts::kViewPageEdit));
  pw_.pages->addTab(new QWidget(pw_.pages), t(wbtexts::kPageInput));
  pw_.pages->addTab(buildListPage(), t(wbtexts::kPageList));
  pw_.pages->addTab(new QWidget(pw_.pages), t(wbtexts::kPageQuery));
  for (int page : {0, 2, 4}) pw_.pages->setTabVisible(page, false);
  setCentralWidget(pw_.pages);

  // DocumentPages is made after every pw_ widget it works with exists.
  pages_ = new DocumentPages(*this, this);
  pages_->refetchList = true;
  pages_->listSums = false;

  if (tServer* server = servers_.current()) {
    model_ = std::make_unique<tBaza>(*server, editBox, QStringLiteral("edit"));
    if (!model_->LoadStructure(dictionary.tableName)) {
      model_.reset();
      return;
    }
    // The view settings load first, and the dictionary's index choices then override them.
    LoadViewSettings(*model_);
    // The dictionary's choice of search index for every field.
    for (size_t f = 0; f < model_->fields.size() && f < dictionary.fields.size(); ++f) {
      model_->fields[f].searchIndex = dictionary.fields[f].searchIndex;
    }
    for (size_t g = 0; g < model_->groups.size() && g < dictionary.groups.size(); ++g) {
      // Each group gets one instance so its fields exist to receive the indexes.
      model_->groups[g].instances.resize(1);
      std::vector<Field>& fields = model_->groups[g].instances[0].fields;
      const std::vector<Field>& chosen = dictionary.groups[g].definition().fields;
      for (size_t f = 0; f < fields.size() && f < chosen.size(); ++f) fields[f].searchIndex = chosen[f].searchIndex;
    }
    model_->setGroupPanelVisible(false);
    const bool hasGroups = !model_->groups.empty();
    // Adding and deleting groups is offered only for tables that have groups.
    pw_.aAddGroup->setVisible(hasGroups);
    pw_.aDeleteGroup->setVisible(hasGroups);
    // The list headers are built before tableOpened.
    buildListHeaders();
    pages_->tableOpened();
  }
  resize(760, 560);
}

TView::~TView() = default;

QWidget* TView::buildEditPage() {
  auto* page = new QWidget(pw_.pages);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* upper = textBar(page);
  pw_.aSaveChanges = upper->addAction(t(wbtexts::kSaveChanges));
  pw_.aSaveNew = upper->addAction(t(wbtexts::kSaveNew));
  // "Удалить" does nothing here; its menu entries exist for the pages.
  auto* deleteMenu = new QMenu(this);
  pw_.aDeleteCurrent = deleteMenu->addAction(t(wbtexts::kDeleteCurrent));
  pw_.aDeleteAllFound = deleteMenu->addAction(t(wbtexts::kDeleteAllFound));
  auto* deleteButton = new QToolButton(upper);
  deleteButton->setText(t(wbtexts::kDelete));
  pw_.aDelete = upper->addWidget(deleteButton);
  pw_.chEdit = new QCheckBox(t(wbtexts::kViewMode), upper);
  pw_.aViewMode = upper->addWidget(pw_.chEdit);
  pw_.aFirst = upper->addAction(QStringLiteral("|<"));
  pw_.aPrev = upper->addAction(QStringLiteral("<"));
  pw_.aNext = upper->addAction(QStringLiteral(">"));
  pw_.aLast = upper->addAction(QStringLiteral(">|"));
  pw_.eCurrent = new QLabel(upper);
  upper->addWidget(pw_.eCurrent);
  lowerBar = textBar(page);
  pw_.aNewDoc = lowerBar->addAction(t(wbtexts::kNewDoc));
  pw_.aClearField = lowerBar->addAction(t(wbtexts::kClearField));
  pw_.aAddGroup = lowerBar->addAction(t(wbtexts::kAddGroup));
  pw_.aDeleteGroup = lowerBar->addAction(t(wbtexts::kDeleteGroup));
  pw_.aDocInfo = lowerBar->addAction(t(wbtexts::kDocInfo));
  editBox = new QWidget(page);
  layout->addWidget(upper);
  layout->addWidget(lowerBar);
  layout->addWidget(editBox, 1);
  return page;
}

QWidget* TView::buildListPage() {
  auto* page = new QWidget(pw_.pages);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* bar = textBar(page);
  pw_.table = new QTableWidget(page);
  pw_.table->verticalHeader()->setVisible(false);
  pw_.aListSetup = bar->addAction(t(wbtexts::kListSetup));
  pw_.aListSave = bar->addAction(t(wbtexts::kListSave));
  aExcel = bar->addAction(t(wbtexts::kExcel), this, [this] {
    // Export does nothing until a search has made the view active.
    if (active_) ExportList(pw_.table, false, this);
  });
  layout->addWidget(bar);
  layout->addWidget(pw_.table, 1);
  // Selecting a row makes its document the current one (column 0 numbers
  // the rows from 1); a double click shows it.
  connect(pw_.table, &QTableWidget::currentCellChanged, this, [this](int row, int) {
    // Rows 0 and 1 are never documents. For a row whose first cell reads "3", position 2 becomes
    // current when found has at least three entries.
    const QTableWidgetItem* number = row >= 2 ? pw_.table->item(row, 0) : nullptr;
    bool ok = false;
    const int position = number ? number->text().toInt(&ok) - 1 : -1;
    if (model_ && ok && position >= 0 && position < int(model_->found.size())) model_->position = position;
  });
  return page;
}

void TView::buildListHeaders() {
  pw_.table->clear();
  // Column 0 numbers the rows as int64. Each other column carries its field's type in
  // kListTypeRole, top-level fields first, then each group's fields.
  QStringList headers{t(wbtexts::kListNumber)};
  QStringList types{QStringLiteral("int64")};
  for (const Field& field : model_->fields) {
    headers << field.alias;
    types << field.type;
  }
  for (const GroupSlot& slot : model_->groups) {
    for (const Field& field : slot.definition().fields) {
      headers << field.alias;
      types << field.type;
    }
  }
  pw_.table->setColumnCount(int(headers.size()));
  // The list starts with the two rows that currentCellChanged skips.
  pw_.table->setRowCount(2);
  pw_.table->setHorizontalHeaderLabels(headers);
  for (int c = 0; c < types.size(); ++c) pw_.table->horizontalHeaderItem(c)->setData(kListTypeRole, types[c]);
}

// The search runs with 0 as runSearch's second argument. It returns false without a model, when
// runSearch fails, or when nothing was found; otherwise the edit page becomes current.
bool TView::search(const QString& text) {
  if (model_ == nullptr) return false;
  searchText_ = text;
  active_ = true;
  if (!pages_->runSearch(text, 0) || model_->found.empty()) return false;
  pw_.pages->setCurrentIndex(kEditPage);
  return true;
}

void TView::setWindowMode(const QString& mode) {
  // Only the exact mode "edit" shows navigation, saving, deletion, document info and the lower
  // bar. Any other mode hides them, disables the list tab and shows "save new".
  const bool edit = mode == QLatin1String("edit");
  for (QAction* action : {pw_.aSaveChanges, pw_.aDelete, pw_.aFirst, pw_.aPrev, pw_.aNext, pw_.aLast, pw_.aViewMode,
                          pw_.aDocInfo}) {
    action->setVisible(edit);
  }
  pw_.eCurrent->setVisible(edit);
  lowerBar->setVisible(edit);
  pw_.pages->setTabEnabled(kListPage, edit);
  if (!edit) pw_.aSaveNew->setVisible(true);
}

void TView::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The grid's value columns take the width the window now has (the first
  // document was drawn before the window was laid out).
  if (!laidOut_) {
    laidOut_ = true;
    QTimer::singleShot(0, this, [this] {
      if (model_ != nullptr && !pages_->DocModified) ShowDocument(*model_);
    });
  }
}

void TView::closeEvent(QCloseEvent* event) {
  // Edits not saved are offered for saving; with the server gone they stay.
  if (model_ != nullptr && !pages_->offerToSave()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}
