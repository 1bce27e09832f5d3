// TConverter: the delimited-file import window, its preview, column map and load.
#include "ui/tconverter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/document_edit.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "wb_texts.h"

using wbtexts::t;

TConverter::TConverter(const tBazaLight& editModel, QWidget* parent)
    : QDialog(parent), model_(ImportModel(editModel)) {
  setWindowTitle(t(wbtexts::kConverterCaption));

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(ImportFrame::fileRow(this, eFile, bOpen));

  auto* options = new QGridLayout;
  // Both delimiters start as numbers with their code boxes checked, so ParseDelimiter reads them
  // as character codes.
  eFieldDelimiter = new QLineEdit(QStringLiteral("9"), this);
  eRecordDelimiter = new QLineEdit(QStringLiteral("10"), this);
  chFieldCode = new QCheckBox(t(wbtexts::kCharCode), this);
  chRecordCode = new QCheckBox(t(wbtexts::kCharCode), this);
  chFieldCode->setChecked(true);
  chRecordCode->setChecked(true);
  for (QLineEdit* edit : {eFieldDelimiter, eRecordDelimiter}) edit->setMaximumWidth(60);
  cEncoding = new QComboBox(this);
  cEncoding->addItem(t(wbtexts::kEncodingCp1251));
  cEncoding->addItem(t(wbtexts::kEncodingUtf8));
  chLog = new QCheckBox(t(wbtexts::kLogAnswers), this);
  options->addWidget(new QLabel(t(wbtexts::kFieldDelimiter), this), 0, 0);
  options->addWidget(eFieldDelimiter, 0, 1);
  options->addWidget(chFieldCode, 0, 2);
  options->addWidget(new QLabel(t(wbtexts::kRecordDelimiter), this), 1, 0);
  options->addWidget(eRecordDelimiter, 1, 1);
  options->addWidget(chRecordCode, 1, 2);
  options->addWidget(new QLabel(t(wbtexts::kSourceEncoding), this), 0, 3);
  options->addWidget(cEncoding, 0, 4);
  options->addWidget(chLog, 1, 3, 1, 2);
  options->setColumnStretch(5, 1);
  layout->addLayout(options);

  // The frame supplies the run and stop buttons and the status bar. The controls registered with
  // addControl below are handed to it.
  frame_ = new ImportFrame(this);
  auto* buttons = new QHBoxLayout;
  bPreview = new QPushButton(t(wbtexts::kConverterPreview), this);
  bPreview->setAutoDefault(false);
  buttons->addWidget(bPreview);
  buttons->addWidget(frame_->runButton());
  buttons->addWidget(frame_->stopButton());
  buttons->addStretch(1);
  layout->addLayout(buttons);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  preView = new QTableWidget(2, 1, splitter);
  preView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preView->horizontalHeader()->setVisible(false);
  mText = new QPlainTextEdit(splitter);
  mText->setReadOnly(true);
  mText->setLineWrapMode(QPlainTextEdit::NoWrap);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);
  layout->addWidget(frame_->statusBar());

  // The field picker is loaded once from the import model and stays hidden until a header cell is
  // clicked.
  cField = new FieldPicker(this);
  cField->load(*model_);
  cField->hide();

  for (QWidget* control : std::initializer_list<QWidget*>{eFile, bOpen, eFieldDelimiter, eRecordDelimiter, chFieldCode,
                                                         chRecordCode, cEncoding, chLog, bPreview, preView}) {
    frame_->addControl(control);
  }
  connect(bOpen, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getOpenFileName(this, t(wbtexts::kConverterOpen), eFile->text());
    if (!name.isEmpty()) eFile->setText(name);
  });
  connect(bPreview, &QPushButton::clicked, this, &TConverter::preview);
  connect(frame_->runButton(), &QPushButton::clicked, this, &TConverter::load);
  connect(preView, &QTableWidget::cellClicked, this, &TConverter::openCellPicker);
  connect(cField, &FieldPicker::picked, this, &TConverter::setColumnField);
  resize(900, 600);
}

TConverter::~TConverter() = default;

delimited::Encoding TConverter::encoding() const {
  // Index 1 is UTF-8, and any other index is CP1251.
  return cEncoding->currentIndex() == 1 ? delimited::Encoding::utf8 : delimited::Encoding::cp1251;
}

// Both delimiters are parsed with the current encoding. If either fails, one message is shown and
// false is returned. The field delimiter may already have been written by then.
bool TConverter::readDelimiters(unsigned char& field, unsigned char& record) const {
  if (delimited::ParseDelimiter(eFieldDelimiter->text(), chFieldCode->isChecked(), encoding(), field) &&
      delimited::ParseDelimiter(eRecordDelimiter->text(), chRecordCode->isChecked(), encoding(), record)) {
    return true;
  }
  messages::show(t(wbtexts::kBadDelimiter));
  return false;
}

// Only the first kPreviewBytes bytes are read. The raw text pane is filled before the delimiters
// are checked, so a bad delimiter still shows the file's head.
void TConverter::preview() {
  QFile file(eFile->text());
  if (!file.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kFileUnreadable) + eFile->text());
    return;
  }
  const QByteArray head = file.read(kPreviewBytes);
  const std::string_view bytes(head.constData(), size_t(head.size()));
  QString shown;
  delimited::DecodeCell(std::string(bytes), encoding(), shown);
  mText->setPlainText(shown);
  unsigned char field = 0;
  unsigned char record = 0;
  if (!readDelimiters(field, record)) return;
  const std::vector<delimited::Record> records = delimited::SplitPreview(bytes, field, record, ColumnMap::kColumns);
  int columns = 1;
  for (const delimited::Record& r : records) columns = std::max(columns, int(r.size()));
  preView->clear();
  preView->setColumnCount(columns);
  // Row 0 holds the mapped field captions and rows 1 on hold the records. There is at least one
  // column and two rows. For example, 3 records with 2, 4 and 3 cells give 4 columns and 4 rows.
  preView->setRowCount(std::max(2, int(records.size()) + 1));
  for (int c = 0; c < columns; ++c) preView->setItem(0, c, FieldCaptionCell(map_.at(c)));
  for (size_t r = 0; r < records.size(); ++r) {
    for (size_t c = 0; c < records[r].size(); ++c) {
      QString text;
      delimited::DecodeCell(records[r][c], encoding(), text);
      preView->setItem(int(r) + 1, int(c), new QTableWidgetItem(text));
    }
  }
}

// Only header clicks (row 0) open the picker, and never during a run. A header cell without an
// item gives an invalid rect, so the column's position and row 0's height are used instead. The
// rect is then mapped to screen coordinates for the popup.
void TConverter::openCellPicker(int row, int column) {
  if (row != 0 || frame_->running()) return;
  const QRect cell = preView->visualItemRect(preView->item(row, column));
  const QRect rect = cell.isValid() ? cell : QRect(preView->columnViewportPosition(column), 0, preView->columnWidth(column),
                                                   preView->rowHeight(0));
  cField->openOver(QRect(preView->viewport()->mapToGlobal(rect.topLeft()), rect.size()), column);
}

void TConverter::setColumnField(int column, const tVorldata* node) {
  // A choice the map refuses changes nothing. A column past the preview's columns is stored
  // without a header cell.
  if (!map_.set(column, node)) return;
  if (column >= preView->columnCount()) return;
  preView->setItem(0, column, FieldCaptionCell(map_.at(column)));
}

namespace {

QString savingText(qint64 bytesRead, long long records, bool errors) {
  // The kilobytes are rounded to the nearest whole: 1535 bytes give 1 and 1536 give 2.
  QString text = t(wbtexts::kSaving) + QString::number((bytesRead + 512) / 1024) + t(wbtexts::kSavingKb) +
                 QString::number(records);
  if (errors) text += t(wbtexts::kConvertErrors);
  return text;
}

// The number (from 1) of the first cell holding a character CP1251 has
// no form for, or "-" when the default values hold it.
QString columnWithoutCp1251(const std::vector<QString>& values) {
  for (size_t c = 0; c < values.size(); ++c) {
    std::string bytes;
    // Cells are numbered from 1 in the text, hence c + 1.
    if (!wire::toCp1251(values[c], bytes)) return QString::number(c + 1);
  }
  return QStringLiteral("-");
}

}  // namespace

void TConverter::load() {
  if (frame_->running()) return;
  // A run needs at least one mapped column, valid delimiters and a readable file, all checked
  // before frame_->begin().
  if (map_.empty()) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return;
  }
  unsigned char field = 0;
  unsigned char record = 0;
  if (!readDelimiters(field, record)) return;
  QFile file(eFile->text());
  if (!file.open(QIODevice::ReadOnly)) {
    messages::show(t(wbtexts::kFileUnreadable) + eFile->text());
    return;
  }
  frame_->begin();
  const delimited::Encoding source = encoding();
  ImportRun run(*model_, kBatchRecords, settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kTxtLoadLog),
                chLog->isChecked());
  delimited::Splitter splitter(field, record, ColumnMap::kColumns);
  // The sink returns true to let the splitter go on and false to stop it. Unmapped columns stay
  // empty strings. A cell that fails to decode refuses only that record, and the load continues.
  const delimited::Splitter::Sink sink = [&](const delimited::Record& cells, long long number) {
    std::vector<QString> values(cells.size());
    for (size_t c = 0; c < cells.size(); ++c) {
      if (map_.at(int(c)) == nullptr) continue;
      if (!delimited::DecodeCell(cells[c], source, values[c])) {
        run.refuse(number, t(wbtexts::kBadUtf8).arg(number).arg(c + 1));
        return true;
      }
    }
    FillDocument(*model_, map_, values);
    std::string text;
    QString bad;
    if (!BuildAddDocument(*model_, text, &bad)) {
      // Rare: only now is the column with the character looked for.
      run.refuse(number, t(wbtexts::kNoCp1251).arg(number).arg(columnWithoutCp1251(values), bad));
      return true;
    }
    if (!run.add(text, number)) return false;
    // This holds when counted() is one past a multiple of kBatchRecords. With batches of 100, that
    // is records 1, 101, 201 and so on.
    if (run.counted() % kBatchRecords == 1) {
      // A batch went out: let "Остановить  " through.
      QApplication::processEvents();
    }
    return !frame_->stopRequested();
  };
  qint64 bytesRead = 0;
  bool more = true;
  while (more && !run.ended() && !frame_->stopRequested()) {
    const QByteArray chunk = file.read(kChunkBytes);
    if (chunk.isEmpty()) break;
    bytesRead += chunk.size();
    const std::string_view bytes(chunk.constData(), size_t(chunk.size()));
    // feed returns how many bytes it used. Fewer than the chunk means the sink stopped, and then
    // no further chunk is read.
    more = splitter.feed(bytes, sink) == bytes.size() && !run.ended();
    frame_->setMessage(savingText(bytesRead, splitter.records(), run.batchRefused()));
    QApplication::processEvents();
  }
  // finish passes on the last record when the file does not end with a record delimiter. It is
  // skipped once the run has stopped.
  if (more && !run.ended() && !frame_->stopRequested()) splitter.finish(sink);
  // The stop flag is read before writing, so the summary tells whether the user stopped the load.
  const bool stopped = frame_->stopRequested();
  frame_->setMessage(t(wbtexts::kWritingToDisk));
  run.finish(true);
  summary_ = run.summary(stopped);
  frame_->setMessage(summary_);
  messages::show(summary_);
  frame_->end();
}

void TConverter::closeEvent(QCloseEvent* event) {
  // Closing is refused while the frame does not allow it. reject applies the same check, so Escape
  // cannot close the window mid-run either.
  if (!frame_->mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TConverter::reject() {
  if (frame_->mayClose()) QDialog::reject();
}
