// TLoadVrl: the VRL file import window, its preview, column map and load.
#include "ui/tloadvrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/document_edit.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/vrl_reader.h"
#include "model/wire_text.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "wb_texts.h"

using wbtexts::t;

// The window works on a model built by ImportModel from `editModel`, so preview and load fill that
// copy and the caller's editing model is left as it was.
TLoadVrl::TLoadVrl(const tBazaLight& editModel, QWidget* parent)
    : QDialog(parent), model_(ImportModel(editModel)) {
  setWindowTitle(t(wbtexts::kVrlCaption));

  auto* layout = new QVBoxLayout(this);
  // ImportFrame::fileRow creates the file edit and its browse button and returns them through
  // `eFile` and `bOpen`. Both must exist before the control list and the connections below use
  // them.
  layout->addLayout(ImportFrame::fileRow(this, eFile, bOpen));

  auto* options = new QHBoxLayout;
  chWin = new QCheckBox(t(wbtexts::kVrlWinEncoding), this);
  chLog = new QCheckBox(t(wbtexts::kVrlFullLog), this);
  options->addWidget(chWin);
  options->addWidget(chLog);
  options->addStretch(1);
  layout->addLayout(options);

  frame_ = new ImportFrame(this);
  auto* buttons = new QHBoxLayout;
  bPreview = new QPushButton(t(wbtexts::kConverterPreview), this);
  bPreview->setAutoDefault(false);
  buttons->addWidget(bPreview);
  buttons->addWidget(frame_->runButton());
  buttons->addWidget(frame_->stopButton());
  buttons->addStretch(1);
  layout->addLayout(buttons);

  // Row 0 holds the field caption for each column and the rows from 1 onward hold documents. The 2
  // by 2 starting size is replaced on each preview, and cells are never edited in place.
  preView = new QTableWidget(2, 2, this);
  preView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preView->horizontalHeader()->setVisible(false);
  layout->addWidget(preView, 1);
  layout->addWidget(frame_->statusBar());

  // The picker is filled once from the window's own model and stays hidden until a cell in row 0
  // is clicked.
  cField = new FieldPicker(this);
  cField->load(*model_);
  cField->hide();

  // Every control that can change what is imported is registered with the frame alongside its own
  // run and stop buttons.
  for (QWidget* control : std::initializer_list<QWidget*>{eFile, bOpen, chWin, chLog, bPreview, preView}) {
    frame_->addControl(control);
  }
  connect(bOpen, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, t(wbtexts::kConverterOpen), eFile->text());
    if (!name.isEmpty()) eFile->setText(name);
  });
  connect(bPreview, &QPushButton::clicked, this, &TLoadVrl::preview);
  connect(frame_->runButton(), &QPushButton::clicked, this, &TLoadVrl::load);
  connect(preView, &QTableWidget::cellClicked, this, &TLoadVrl::openCellPicker);
  connect(cField, &FieldPicker::picked, this, &TLoadVrl::setColumnField);
  resize(900, 600);
}

TLoadVrl::~TLoadVrl() = default;

// Preview and load both turn raw VRL bytes into text here, as CP1251 when the box is ticked and
// CP866 otherwise. Changing the box between a preview and a load changes what is sent.
QString TLoadVrl::decode(const std::string& bytes) const {
  return chWin->isChecked() ? wire::fromCp1251(bytes) : wire::fromCp866(bytes);
}

void TLoadVrl::preview() {
  QFile file(eFile->text());
  if (!file.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kFileUnreadable) + eFile->text());
    return;
  }
  // Only the first kPreviewBytes are parsed. Whatever document is still pending at that cut is
  // handed out by finish() as the last row.
  const QByteArray head = file.read(kPreviewBytes);
  std::vector<std::vector<std::string>> rows;
  vrl::Reader reader(GroupSlot::kMaxInstances);
  const vrl::Reader::Sink sink = [&](const vrl::Document& document) {
    rows.push_back(vrl::PreviewRow(document));
    return true;
  };
  reader.feed(std::string_view(head.constData(), size_t(head.size())), sink);
  reader.finish(sink);

  // At least two columns are shown, and never more than ColumnMap::kColumns however many values a
  // document has. For example, rows of 3 and 7 values give 7 columns when kColumns is 7 or more.
  int columns = 2;
  for (const auto& row : rows) columns = std::max(columns, std::min(int(row.size()), ColumnMap::kColumns));
  preView->clear();
  preView->setColumnCount(columns);
  // The grid gets one row per document plus the caption row, and never fewer than two rows.
  preView->setRowCount(std::max(2, int(rows.size()) + 1));
  // Row 0 is rebuilt from `map_`, so fields picked before a preview survive a new preview of the
  // same or another file.
  for (int c = 0; c < columns; ++c) preView->setItem(0, c, FieldCaptionCell(map_.at(c)));
  const int lineHeight = preView->verticalHeader()->defaultSectionSize();
  for (size_t r = 0; r < rows.size(); ++r) {
    int lines = 1;
    for (size_t c = 0; c < rows[r].size() && c < size_t(columns); ++c) {
      const QString text = decode(rows[r][c]);
      // Row height follows the cell with the most "\n\r" pairs in the row. For example, a cell
      // with two pairs makes the row three default lines high.
      lines = std::max(lines, int(text.count(QStringLiteral("\n\r"))) + 1);
      preView->setItem(int(r) + 1, int(c), new QTableWidgetItem(text));
    }
    preView->setRowHeight(int(r) + 1, lineHeight * lines);
  }
}

void TLoadVrl::openCellPicker(int row, int column) {
  // Only caption-row clicks open the picker, and none while a load runs, so the map cannot change
  // under a running import.
  if (row != 0 || frame_->running()) return;
  const QRect cell = preView->visualItemRect(preView->item(row, column));
  // An empty caption cell has no item and so no valid rectangle. In that case the rectangle is
  // built from the column's viewport position and the height of row 0.
  const QRect rect = cell.isValid() ? cell : QRect(preView->columnViewportPosition(column), 0, preView->columnWidth(column),
                                                   preView->rowHeight(0));
  cField->openOver(QRect(preView->viewport()->mapToGlobal(rect.topLeft()), rect.size()), column);
}

void TLoadVrl::setColumnField(int column, const tVorldata* node) {
  // When `map_.set` refuses the node, neither the map nor the grid changes. A column beyond the
  // grid's current width is kept in the map and appears on the next preview.
  if (!map_.set(column, node)) return;
  if (column >= preView->columnCount()) return;
  preView->setItem(0, column, FieldCaptionCell(map_.at(column)));
}

void TLoadVrl::fill(const vrl::Document& document) {
  const vrl::ColumnValues values = vrl::LoadValues(document);
  ClearDocument(*model_);
  for (size_t i = 0; i < model_->fields.size(); ++i) {
    Field& field = model_->fields[i];
    // Main-record fields are looked up as group 0 with their 1-based index and name. Only the
    // first value under the column is used, and a missing or empty value leaves what ClearDocument
    // left.
    const auto found = values.find(ColumnOf(map_, 0, int(i) + 1, field.name));
    if (found != values.end() && !found->second.empty()) field.value = decode(found->second.front());
  }
  for (size_t g = 0; g < model_->groups.size(); ++g) {
    GroupSlot& slot = model_->groups[g];
    // The first instance is copied by value because push_back below can reallocate `instances`,
    // which would invalidate a reference into it.
    const Group blank = slot.instances.front();  // later instances start as copies of it
    for (size_t i = 0; i < blank.fields.size(); ++i) {
      const auto found = values.find(ColumnOf(map_, int(g) + 1, int(i) + 1, blank.fields[i].name));
      if (found == values.end()) continue;
      // Value k goes to instance k. Empty values create nothing, but a later non-empty value pads
      // the slot with blank copies. For example, values at 0 and 2 give three instances, with
      // instance 1 blank.
      for (size_t k = 0; k < found->second.size(); ++k) {
        if (found->second[k].empty()) continue;
        while (slot.instances.size() <= k) slot.instances.push_back(blank);
        slot.instances[k].fields[i].value = decode(found->second[k]);
      }
    }
  }
}

void TLoadVrl::load() {
  // A second call while a load runs, such as one arriving through processEvents, is ignored.
  if (frame_->running()) return;
  // With no mapped column the load refuses to start.
  if (map_.empty()) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return;
  }
  QFile file(eFile->text());
  if (!file.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kFileUnreadable) + eFile->text());
    return;
  }
  // begin() is matched by the end() below, which every path after this point reaches.
  frame_->begin();
  ImportRun run(*model_, kBatchRecords, settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kVrlLoadLog),
                chLog->isChecked());
  auto status = [&] {
    QString text = t(wbtexts::kVrlSaving) + QString::number(run.counted());
    if (run.batchRefused()) text += t(wbtexts::kConvertErrors);
    frame_->setMessage(text);
  };
  vrl::Reader reader(GroupSlot::kMaxInstances);
  const vrl::Reader::Sink sink = [&](const vrl::Document& document) {
    // A document the reader marked refused is recorded as refused, with its number, the offending
    // instance and the limit. Reading then continues unless stop was pressed.
    if (document.refused) {
      run.refuse(document.number, t(wbtexts::kVrlBadInstance)
                                      .arg(document.number)
                                      .arg(document.badInstance)
                                      .arg(GroupSlot::kMaxInstances));
      return !frame_->stopRequested();
    }
    fill(document);
    std::string text;
    QString bad;
    // When a value has no CP1251 form, BuildAddDocument fails and names it in `bad`. The document
    // is refused rather than sent altered.
    if (!BuildAddDocument(*model_, text, &bad)) {
      run.refuse(document.number, t(wbtexts::kVrlNoCp1251).arg(document.number).arg(bad));
      return !frame_->stopRequested();
    }
    // A false result from add ends the reading at once.
    if (!run.add(text, document.number)) return false;
    // This holds for counts 1, 1001, 2001 and so on, so the status updates once per batch starting
    // with the first document.
    if (run.counted() % kBatchRecords == 1) {
      // A batch went out: show the count and let "Остановить  " through.
      status();
      QApplication::processEvents();
    }
    return !frame_->stopRequested();
  };
  bool more = true;
  // Reading stops at end of file, when feed or the sink returns false, when the run has ended, or
  // on stop. processEvents after each chunk lets the stop button be pressed.
  while (more && !run.ended() && !frame_->stopRequested()) {
    const QByteArray chunk = file.read(kChunkBytes);
    if (chunk.isEmpty()) break;
    more = reader.feed(std::string_view(chunk.constData(), size_t(chunk.size())), sink) && !run.ended();
    QApplication::processEvents();
  }
  // The last document has no start line after it: it is sent as well.
  if (more && !run.ended() && !frame_->stopRequested()) reader.finish(sink);
  // The stop state is taken before finishing so the summary can say the load was cut short.
  const bool stopped = frame_->stopRequested();
  // The message is set before finish() so it is on screen while the last batch and the commit go
  // out.
  frame_->setMessage(t(wbtexts::kVrlWritingToDisk));
  run.finish(true);
  summary_ = run.summary(stopped);
  messages::show(summary_);
  frame_->end();
  frame_->setMessage(t(wbtexts::kVrlProcessDone));
}

void TLoadVrl::closeEvent(QCloseEvent* event) {
  // While the frame's mayClose() is false, the window refuses to close.
  if (!frame_->mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TLoadVrl::reject() {
  // Escape and the other reject paths obey the same mayClose() rule as closing the window.
  if (frame_->mayClose()) QDialog::reject();
}
