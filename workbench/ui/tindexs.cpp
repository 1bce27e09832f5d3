// TIndexs: the index value list window, its paging, search, export and choice.
#include "ui/tindexs.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "model/settings_files.h"
#include "model/table_list.h"
#include "model/tserver.h"
#include "model/user_messages.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// Down or Page Down on one of the last entries asks for the next page.
constexpr int kNearEnd = 7;

}  // namespace

// Builds the version filter, the search row, the list and the button row, then wires the signals;
// the list stays empty here, because `load` reads the count and the first page.
TIndexs::TIndexs(tServer& server, const QString& indexName, QWidget* parent)
    : QDialog(parent), server_(server), indexName_(indexName),
      values_(std::make_unique<IndexValues>(server, indexName)) {
  setWindowTitle(t(wbtexts::kValueWindow));
  auto* layout = new QVBoxLayout(this);
  cSel = new QComboBox(this);
  cSel->addItems({t(wbtexts::kSelActual), t(wbtexts::kSelIncluding)});
  // Only an administrator may change the filter; anyone else stays on entry 0, the actual
  // versions.
  cSel->setEnabled(IsAdmin(server));
  layout->addWidget(cSel);

  auto* searchRow = new QHBoxLayout;
  eKey = new QLineEdit(this);
  bFind = new QPushButton(t(wbtexts::kIndexFind), this);
  searchRow->addWidget(eKey, 1);
  searchRow->addWidget(bFind);
  layout->addLayout(searchRow);

  lbIndex = new QListWidget(this);
  lbIndex->setUniformItemSizes(true);
  // The window sees the list's key presses first (`eventFilter`), for paging near the end and for
  // Enter.
  lbIndex->installEventFilter(this);
  layout->addWidget(lbIndex, 1);

  auto* buttons = new QHBoxLayout;
  Next = new QToolButton(this);
  Next->setArrowType(Qt::DownArrow);
  bFile = new QPushButton(t(wbtexts::kIndexToFile), this);
  bChoose = new QPushButton(t(wbtexts::kIndexChoose), this);
  bClose = new QPushButton(t(wbtexts::kClose), this);
  progress = new QProgressBar(this);
  // The bar is shown only while `exportTo` runs.
  progress->setVisible(false);
  buttons->addWidget(Next);
  buttons->addWidget(progress, 1);
  buttons->addStretch(1);
  // No button becomes the dialog's default, so Return in the edit or the list goes to their own
  // handlers instead of pressing a button.
  for (QPushButton* button : {bFind, bFile, bChoose, bClose}) button->setAutoDefault(false);
  buttons->addWidget(bFile);
  buttons->addWidget(bChoose);
  buttons->addWidget(bClose);
  layout->addLayout(buttons);
  resize(420, 520);

  connect(Next, &QToolButton::clicked, this, [this] { loadNextPage(); });
  connect(bFind, &QPushButton::clicked, this, [this] { search(); });
  // `textEdited` fires only on the user's typing, not on `setText`, so the Enter handler in
  // `eventFilter` calls `search` itself and the search does not run twice.
  connect(eKey, &QLineEdit::textEdited, this, [this] { search(); });
  connect(eKey, &QLineEdit::returnPressed, this, [this] { search(); });
  connect(bFile, &QPushButton::clicked, this, [this] { onToFile(); });
  connect(bChoose, &QPushButton::clicked, this, [this] { choose(); });
  connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(lbIndex, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
  connect(cSel, &QComboBox::currentIndexChanged, this, [this] {
    // Entry 1 is the "including" entry, the second one added; the count and the list are read
    // again from the start.
    values_->setIncludingUpdated(cSel->currentIndex() == 1);
    reload();
  });
  // Scrolled to the bottom: the next page.
  connect(lbIndex->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // `value > 0` keeps a list that does not scroll (maximum 0) from asking for a page on every
    // reset to the top.
    if (value > 0 && value == lbIndex->verticalScrollBar()->maximum()) loadNextPage();
  });
}

TIndexs::~TIndexs() = default;

bool TIndexs::load() { return reload(); }

// The count is read first; the list is only cleared and restarted when the count succeeds.
bool TIndexs::reload() {
  const IndexAnswer count = values_->readTotal();
  if (count.reply != IndexReply::ok) {
    // A lost server has been reported already.
    if (count.reply != IndexReply::lost) messages::show(t(wbtexts::kIndexCountFailed) + ErrorTail(count.text).trimmed());
    // The dialog is rejected so that `load` returns false and the window is not shown.
    reject();
    return false;
  }
  setWindowTitle(t(wbtexts::kValueWindow) + QStringLiteral(" (") + QString::number(values_->total()) +
                 QLatin1Char(')'));
  lbIndex->clear();
  // The restart uses the current search text, and `from` is 0 because the list was just cleared.
  showPage(values_->restart(eKey->text()), 0);
  return true;
}

void TIndexs::search() {
  // Adding items or setting the current row can move the scroll bar and call `loadNextPage`;
  // `loading_` stops that re-entry, and stops a search during a page.
  if (loading_) return;
  // A blank search text also reads the count again, while a typed key restarts the list only.
  if (eKey->text().trimmed().isEmpty()) {
    reload();
    return;
  }
  lbIndex->clear();
  showPage(values_->restart(eKey->text()), 0);
}

void TIndexs::loadNextPage() {
  if (loading_ || values_->atEnd()) return;
  // `keys()` holds every key read so far, so `from` is the first new one: with 100 keys held, the
  // next page adds entries from 100 on.
  const int from = int(values_->keys().size());
  showPage(values_->nextPage(), from);
}

void TIndexs::showPage(const IndexAnswer& answer, int from) {
  loading_ = true;
  const std::vector<std::string>& keys = values_->keys();
  for (size_t i = size_t(from); i < keys.size(); ++i) {
    auto* item = new QListWidgetItem(ShownKey(keys[i]), lbIndex);
    // The exact bytes are kept apart from the shown text, which `ShownKey` may change (a double
    // shown rounded).
    item->setData(kKeyRole, QByteArray(keys[i].data(), qsizetype(keys[i].size())));
  }
  // Only an empty selection is set, so paging keeps the user's row.
  if (lbIndex->currentRow() < 0 && lbIndex->count() > 0) lbIndex->setCurrentRow(0);
  Next->setVisible(!values_->atEnd());
  loading_ = false;
  // A key that does not fit the field's type lists nothing, silently; a
  // lost server has been reported.
  if (answer.reply == IndexReply::refused) messages::show(t(wbtexts::kIndexListFailed));
}

void TIndexs::choose() {
  QListWidgetItem* item = lbIndex->currentItem();
  // Nothing is chosen while the list has no current entry; the window stays open.
  if (item == nullptr) return;
  chosenKey_ = item->data(kKeyRole).toByteArray().toStdString();
  chosenValue_ = KeyValue(chosenKey_);
  accept();
}

void TIndexs::onToFile() {
  QString folder = settingsfiles::exportFolder();
  // When no export folder is saved or it no longer exists, the dialog starts in the home folder,
  // with `<index name>.txt` as the name.
  if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
  const QString file = QFileDialog::getSaveFileName(this, t(wbtexts::kIndexToFile),
                                                    QDir(folder).filePath(indexName_ + QStringLiteral(".txt")),
                                                    t(wbtexts::kIndexFileFilter), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return;
  settingsfiles::setExportFolder(QFileInfo(file).absolutePath());
  exportTo(file);
}

bool TIndexs::exportTo(const QString& file) {
  // The file appears only when every key was written.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    messages::show(t(wbtexts::kExportFailed) + file);
    return false;
  }
  const uint64_t total = values_->total();
  // The progress bar takes an int, so a total above INT32_MAX is capped there; `done` is capped
  // the same way below.
  progress->setRange(0, int(std::min<uint64_t>(total, INT32_MAX)));
  progress->setValue(0);
  progress->setVisible(true);
  // The window is disabled while the export runs, so no paging or search runs at the same time.
  setEnabled(false);
  bool writeFailed = false;
  const IndexAnswer result = values_->exportAll(
      [&out, &writeFailed](const std::vector<std::string>& keys) {
        std::string lines;
        for (const std::string& key : keys) lines += key + "\r\n";
        // A short write sets `writeFailed`, which picks the message below, and the callback
        // returns false.
        writeFailed = out.write(lines.data(), qint64(lines.size())) != qint64(lines.size());
        return !writeFailed;
      },
      [this](uint64_t done) {
        progress->setValue(int(std::min<uint64_t>(done, uint64_t(progress->maximum()))));
        // `repaint` draws the bar at once, since no event loop runs during the export.
        progress->repaint();
      });
  setEnabled(true);
  progress->setVisible(false);
  if (result.reply == IndexReply::ok && out.commit()) return true;
  out.cancelWriting();
  // A failed write, or an ok answer whose commit failed, means the file could not be written; a
  // refusal is a list failure; a lost server gets no message here.
  if (writeFailed || result.reply == IndexReply::ok) {
    messages::show(t(wbtexts::kExportFailed) + file);
  } else if (result.reply == IndexReply::refused) {
    messages::show(t(wbtexts::kIndexListFailed));
  }
  return false;
}

bool TIndexs::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lbIndex && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Near the end means within the last 7 rows: with 100 entries, rows 93 to 99.
    if ((key == Qt::Key_Down || key == Qt::Key_PageDown) && lbIndex->currentRow() >= lbIndex->count() - kNearEnd) {
      loadNextPage();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && lbIndex->currentItem() != nullptr) {
      // Enter on an entry searches from it.
      eKey->setText(KeyValue(lbIndex->currentItem()->data(kKeyRole).toByteArray().toStdString()));
      search();
      // Returning true consumes the key press, so the list does not act on it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
