// TfGorTable: the horizontal clipboard import, its grid, row map, blocks, templates and load.
#include "ui/tfgortable.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/document_edit.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/structure_trees.h"
#include "ui/tfexporthelp.h"
#include "ui/wrapping_toolbar.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// A cell for header row 0: grey, bold and not editable, so typing cannot change the column titles.
QTableWidgetItem* headerCell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setBackground(QColor(0xe4, 0xe4, 0xe4));
  QFont font = item->font();
  font.setBold(true);
  item->setFont(font);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// Builds the toolbar, the grid, the block-gap controls and the two pickers, and wires them
// together. The grid starts with the header row plus one row, and with the field column, the
// number column and one data column.
TfGorTable::TfGorTable(const tBazaLight& editModel, QWidget* parent)
    : QDialog(parent), model_(ImportModel(editModel)) {
  setWindowTitle(t(wbtexts::kGorCaption));

  auto* layout = new QVBoxLayout(this);
  frame_ = new ImportFrame(this);
  // autoDefault is off so that pressing Enter while editing a grid cell does not click one of
  // these buttons.
  auto button = [this](const char* caption) {
    auto* b = new QPushButton(t(caption), this);
    b->setAutoDefault(false);
    return b;
  };
  bPaste = button(wbtexts::kPasteClipboard);
  bRemoveBlank = button(wbtexts::kGorRemoveBlank);
  chLog = new QCheckBox(t(wbtexts::kLogAnswers), this);
  bHelp = button(wbtexts::kHelpButton);
  bSaveTemplate = button(wbtexts::kSaveTemplate);
  bOpenTemplate = button(wbtexts::kOpenTemplate);
  // The commands flow onto a second row in a narrow window.
  auto* barHost = new QWidget(this);
  auto* bar = new FlowLayout(barHost, 6);
  bar->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : std::initializer_list<QWidget*>{bPaste, bRemoveBlank, frame_->runButton(), frame_->stopButton(),
                                                    chLog, bHelp, bSaveTemplate, bOpenTemplate}) {
    bar->addWidget(w);
  }
  layout->addWidget(barHost);

  preView = new QTableWidget(2, 3, this);
  preView->horizontalHeader()->setVisible(false);
  preView->horizontalHeader()->setSectionsMovable(false);
  preView->verticalHeader()->setSectionsMovable(false);
  // A single click is taken by cellClicked to open a picker, so text editing starts only on a
  // double click or the edit key.
  preView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  preView->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(preView, 1);

  auto* bottom = new QHBoxLayout;
  chRepeated = new QCheckBox(t(wbtexts::kGorRepeated), this);
  gapLabel = new QLabel(t(wbtexts::kGorGap), this);
  lAdd = new QSpinBox(this);
  // Taken as typed; a gap that keeps the blocks from moving on is refused.
  lAdd->setRange(-100000, 1000000);
  bFill = button(wbtexts::kGorFill);
  bottom->addWidget(chRepeated);
  bottom->addWidget(gapLabel);
  bottom->addWidget(lAdd);
  bottom->addWidget(bFill);
  bottom->addStretch(1);
  layout->addLayout(bottom);
  layout->addWidget(frame_->statusBar());
  auto showGap = [this](bool on) {
    gapLabel->setVisible(on);
    lAdd->setVisible(on);
    bFill->setVisible(on);
  };
  // The gap controls stay hidden until "repeated" is checked.
  showGap(false);
  connect(chRepeated, &QCheckBox::toggled, this, showGap);

  // rows_ has one optional field per grid row, index for index with row 0 as the header. Every
  // insertion and removal of a row below keeps the two in step.
  rows_.resize(size_t(preView->rowCount()));
  // cDataNomer does not exist yet at this point, so renumber fills only the header row.
  renumber();

  popup_ = new QMenu(this);
  // The actions act on the cell stored by openPopup when the menu was opened.
  popup_->addAction(t(wbtexts::kDeleteColumn), this, [this] { deleteColumn(popupColumn_); });
  popup_->addAction(t(wbtexts::kDeleteRow), this, [this] { deleteRow(popupRow_); });
  popup_->addAction(t(wbtexts::kClearCell), this, [this] { clearCell(popupRow_, popupColumn_); });
  popup_->addAction(t(wbtexts::kAddColumn), this, [this] { addColumn(popupColumn_); });
  popup_->addAction(t(wbtexts::kAddRow), this, [this] { addRow(popupRow_); });

  cField = new FieldPicker(this);
  cField->load(*model_);
  cField->hide();
  cDataNomer = new QListWidget(this);
  cDataNomer->setWindowFlags(Qt::Popup);
  cDataNomer->hide();

  for (QWidget* control : std::initializer_list<QWidget*>{bPaste, bRemoveBlank, chLog, bHelp, bSaveTemplate,
                                                         bOpenTemplate, chRepeated, lAdd, bFill, preView}) {
    frame_->addControl(control);
  }
  connect(bPaste, &QPushButton::clicked, this, &TfGorTable::paste);
  connect(bRemoveBlank, &QPushButton::clicked, this, &TfGorTable::removeBlank);
  connect(bFill, &QPushButton::clicked, this, &TfGorTable::fill);
  connect(frame_->runButton(), &QPushButton::clicked, this, &TfGorTable::load);
  connect(bHelp, &QPushButton::clicked, this, [this] {
    auto* help = new TfExportHelp(TfExportHelp::Topic::horizontal, this);
    help->show();
  });
  connect(bSaveTemplate, &QPushButton::clicked, this, [this] {
    bool any = false;
    // Row 0 is the header, so the check starts at row 1. A template needs at least one row with a
    // chosen field.
    for (int r = 1; r < preView->rowCount(); ++r) any = any || rowField(r) != nullptr;
    if (!any) {
      messages::show(t(wbtexts::kGorNoFields));
      return;
    }
    const QString name = frame_->askTemplateToSave(t(wbtexts::kTemplateFilter));
    if (!name.isEmpty()) saveTemplate(name);
  });
  connect(bOpenTemplate, &QPushButton::clicked, this, [this] {
    const QString name = frame_->askTemplateToOpen(t(wbtexts::kTemplateFilter));
    if (!name.isEmpty()) openTemplate(name);
  });
  connect(preView, &QTableWidget::cellClicked, this, &TfGorTable::openCellPicker);
  connect(preView, &QWidget::customContextMenuRequested, this, &TfGorTable::openPopup);
  connect(cField, &FieldPicker::picked, this, &TfGorTable::setRowField);
  // The picker's row was stored as a property when it was opened over the cell.
  connect(cDataNomer, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    setDataNumber(cDataNomer->property("row").toInt(), item->text().toInt());
    cDataNomer->hide();
  });
  resize(900, 600);
}

TfGorTable::~TfGorTable() = default;

// Gives null for a row outside the grid or a row with no field chosen. Otherwise it points into
// rows_, which stays valid only until rows_ changes.
const tVorldata* TfGorTable::rowField(int row) const {
  if (row < 0 || size_t(row) >= rows_.size() || !rows_[size_t(row)]) return nullptr;
  return &*rows_[size_t(row)];
}

int TfGorTable::dataColumns() const { return preView->columnCount() - kFirstData; }

QString TfGorTable::cellText(int row, int column) const {
  const QTableWidgetItem* item = preView->item(row, column);
  return item == nullptr ? QString() : item->text();
}

// The field column always gets a fresh caption cell with no field, and the given text is shown
// over it. rows_ is left alone, so the stored field and the shown text can differ.
void TfGorTable::setCell(int row, int column, const QString& text) {
  if (column == kFieldColumn) {
    preView->setItem(row, column, FieldCaptionCell(nullptr));
    preView->item(row, column)->setText(text);
  } else if (QTableWidgetItem* item = preView->item(row, column)) {
    item->setText(text);
  } else {
    preView->setItem(row, column, new QTableWidgetItem(text));
  }
}

// Rewrites the header row and refills the data-number list with 1 to dataColumns. Data number n
// lives in grid column n+1. For example, with 3 data columns the headers 1, 2 and 3 go into
// columns 2, 3 and 4.
void TfGorTable::renumber() {
  preView->setItem(0, kFieldColumn, headerCell(t(wbtexts::kGorFieldColumn)));
  preView->setItem(0, kNumberColumn, headerCell(t(wbtexts::kGorDataColumn)));
  for (int n = 1; n <= dataColumns(); ++n) preView->setItem(0, n + 1, headerCell(QString::number(n)));
  if (cDataNomer != nullptr) {
    cDataNomer->clear();
    for (int n = 1; n <= dataColumns(); ++n) cDataNomer->addItem(QString::number(n));
  }
}

// Walks from the rightmost column toward the first data column and removes each data column whose
// cells below the header are all blank. It always keeps one data column. For example, if columns 3
// and 4 are blank and column 2 is not, columns 4 and 3 go and column 2 stays.
void TfGorTable::dropBlankColumns() {
  for (int c = preView->columnCount() - 1; c >= kFirstData && dataColumns() > 1; --c) {
    bool blank = true;
    for (int r = 1; r < preView->rowCount() && blank; ++r) blank = clipboard::Blank(cellText(r, c));
    if (blank) preView->removeColumn(c);
  }
}

void TfGorTable::paste() { pasteText(QGuiApplication::clipboard()->text()); }

// Replaces the whole grid with the split text. The grid is hidden while it fills, and the split's
// progress callback updates the message and processes events so the window stays responsive.
void TfGorTable::pasteText(const QString& text) {
  preView->clearContents();
  preView->setRowCount(2);
  preView->setColumnCount(3);
  preView->hide();
  const clipboard::Table table = clipboard::Split(text, [this](long long rows) {
    frame_->setMessage(t(wbtexts::kReadingData) + QString::number(rows));
    QApplication::processEvents();
  });
  // The grid gets at least 1 data column and at least 2 rows. For example, 3 lines whose longest
  // line has 5 cells give 4 rows and 2+5 columns before blank columns are dropped.
  int columns = 1;
  for (const clipboard::Row& row : table) columns = std::max(columns, int(row.size()));
  preView->setRowCount(std::max(2, int(table.size()) + 1));
  preView->setColumnCount(kFirstData + columns);
  // A new table: no row keeps a field from the last one.
  rows_.assign(size_t(preView->rowCount()), std::nullopt);
  for (size_t r = 0; r < table.size(); ++r) {
    setCell(int(r) + 1, kFieldColumn, QString());
    for (size_t c = 0; c < table[r].size(); ++c) {
      preView->setItem(int(r) + 1, kFirstData + int(c), new QTableWidgetItem(table[r][c]));
    }
  }
  dropBlankColumns();
  renumber();
  frame_->setMessage(QString());
  preView->show();
}

// Removes blank data columns, then blank rows from the bottom up. deleteRow refuses to go below
// the header plus one row, and it drops a blank row even if that row has a field chosen.
void TfGorTable::removeBlank() {
  dropBlankColumns();
  for (int r = preView->rowCount() - 1; r >= 1; --r) {
    bool blank = true;
    for (int c = kFirstData; c < preView->columnCount() && blank; ++c) blank = clipboard::Blank(cellText(r, c));
    if (blank && preView->rowCount() > 2) deleteRow(r);
  }
  renumber();
}

// Opens the field picker or the data-number list over the clicked cell of a data row, except while
// a load runs. Clicks on header row 0 and in the data columns do nothing here.
void TfGorTable::openCellPicker(int row, int column) {
  if (row < 1 || frame_->running() || column > kNumberColumn) return;
  // The cell's rectangle is mapped from viewport to global coordinates, so the popup covers the
  // cell itself.
  const QRect rect(preView->columnViewportPosition(column), preView->rowViewportPosition(row),
                   preView->columnWidth(column), preView->rowHeight(row));
  const QRect global(preView->viewport()->mapToGlobal(rect.topLeft()), rect.size());
  if (column == kFieldColumn) {
    cField->openOver(global, row);
    return;
  }
  cDataNomer->setProperty("row", row);
  cDataNomer->setGeometry(global.left(), global.top(), std::max(global.width(), 80), 200);
  cDataNomer->show();
  cDataNomer->setFocus();
}

// rowAt and columnAt give -1 outside any cell, and then no menu opens.
void TfGorTable::openPopup(const QPoint& pos) {
  popupRow_ = preView->rowAt(pos.y());
  popupColumn_ = preView->columnAt(pos.x());
  if (popupRow_ < 0 || popupColumn_ < 0 || frame_->running()) return;
  popup_->popup(preView->viewport()->mapToGlobal(pos));
}

// Only a node whose kind is "field" is kept. Any other node, or null, clears the row's field. The
// node is copied into rows_, so the row keeps it even if the picker's tree changes.
void TfGorTable::setRowField(int row, const tVorldata* node) {
  if (row < 1 || row >= preView->rowCount()) return;
  if (node != nullptr && node->kind == QLatin1String("field")) {
    rows_[size_t(row)] = *node;
  } else {
    rows_[size_t(row)].reset();
  }
  preView->setItem(row, kFieldColumn, FieldCaptionCell(rowField(row)));
}

// A number of 0 or less leaves the cell empty.
void TfGorTable::setDataNumber(int row, int number) {
  if (row < 1 || row >= preView->rowCount()) return;
  setCell(row, kNumberColumn, number > 0 ? QString::number(number) : QString());
}

// Only data columns can be deleted, and the last one stays.
void TfGorTable::deleteColumn(int column) {
  if (column < kFirstData || column >= preView->columnCount() || dataColumns() <= 1) return;
  preView->removeColumn(column);
  renumber();
}

// The header row and at least one data row stay. rows_ loses the same index so it stays aligned
// with the grid.
void TfGorTable::deleteRow(int row) {
  if (row < 1 || row >= preView->rowCount() || preView->rowCount() <= 2) return;
  preView->removeRow(row);
  rows_.erase(rows_.begin() + row);
}

// In the field column, clearing drops the chosen field as well as the caption.
void TfGorTable::clearCell(int row, int column) {
  if (row < 1 || row >= preView->rowCount() || column < 0 || column >= preView->columnCount()) return;
  if (column == kFieldColumn) {
    setRowField(row, nullptr);
  } else {
    setCell(row, column, QString());
  }
}

// Inserts before `column`. A column equal to columnCount appends at the right edge.
void TfGorTable::addColumn(int column) {
  // The field and number columns stay first.
  column = std::max(column, int(kFirstData));
  if (column > preView->columnCount()) return;
  preView->insertColumn(column);
  renumber();
}

// A row equal to rowCount appends at the bottom. The new row has no field and shows an empty
// caption.
void TfGorTable::addRow(int row) {
  if (row < 1 || row > preView->rowCount()) return;
  preView->insertRow(row);
  rows_.insert(rows_.begin() + row, std::nullopt);
  setCell(row, kFieldColumn, QString());
}

// Shared by fill and load. It checks the field rows, finds the block layout, collects the field
// rows of the first block and marks every later block. It returns true only after frame_->begin(),
// so the caller must call frame_->end(). Every false return comes before begin.
bool TfGorTable::start(clipboard::Blocks& blocks, std::vector<FieldRow>& fields) {
  std::vector<QString> fieldColumn(static_cast<size_t>(preView->rowCount()));
  bool any = false;
  for (int r = 1; r < preView->rowCount(); ++r) {
    fieldColumn[size_t(r)] = cellText(r, kFieldColumn);
    any = any || !fieldColumn[size_t(r)].isEmpty();
  }
  // This check looks at caption text, while the later check on `fields` looks at stored fields. A
  // caption with no stored field passes here but adds nothing to `fields`.
  if (!any) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return false;
  }
  if (!clipboard::FindBlocks(fieldColumn, chRepeated->isChecked(), lAdd->value(), blocks)) {
    messages::show(t(wbtexts::kGorBadGap));
    return false;
  }
  fields.clear();
  // Only rows 1 to blocks.end, the first block, name fields. Each such row needs a data number of
  // 1 or more.
  for (int r = 1; r <= blocks.end; ++r) {
    const tVorldata* node = rowField(r);
    if (node == nullptr) continue;
    bool number = false;
    const int d = cellText(r, kNumberColumn).trimmed().toInt(&number);
    if (!number || d < 1) {
      // Data number 0 would read the number column itself.
      messages::show(t(wbtexts::kGorNoDataNumber).arg(r).arg(node->caption));
      return false;
    }
    fields.push_back({r, d, node});
  }
  if (fields.empty()) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return false;
  }
  // Rows after the first block lose their field and number before being remarked. Rows of later
  // blocks that match no field row therefore end up empty.
  frame_->begin();
  for (int r = blocks.end + 1; r < preView->rowCount(); ++r) {
    rows_[size_t(r)].reset();
    setCell(r, kFieldColumn, QString());
    setCell(r, kNumberColumn, QString());
  }
  // Every block shows which of its rows are read.
  for (int k = 1; blocks.fits(k, preView->rowCount()); ++k) {
    QApplication::processEvents();
    if (frame_->stopRequested()) break;
    for (const FieldRow& field : fields) {
      // With a step of 3, the field on row 2 is copied to rows 5, 8 and so on, as long as
      // blocks.fits allows. A stop request ends the marking early.
      const int row = field.row + k * blocks.step;
      rows_[size_t(row)] = *field.node;
      preView->setItem(row, kFieldColumn, FieldCaptionCell(field.node));
      setCell(row, kNumberColumn, QString::number(field.number));
    }
  }
  return true;
}

// Runs start only for its checks and its marking of the blocks, then ends the frame straight away.
void TfGorTable::fill() {
  if (frame_->running()) return;
  clipboard::Blocks blocks;
  std::vector<FieldRow> fields;
  if (start(blocks, fields)) frame_->end();
}

// Turns each block into one document. Block k takes, for each mapped field, the cell at row
// field.row + k*step in column number+1. Then it fills the model, builds the add request and
// passes it to the import run.
void TfGorTable::load() {
  if (frame_->running()) return;
  clipboard::Blocks blocks;
  std::vector<FieldRow> fields;
  if (!start(blocks, fields)) return;
  // Slot i of the map is the i-th field row: the first row naming a field wins.
  ColumnMap map;
  // Fields beyond ColumnMap::kColumns are not loaded.
  const size_t slotCount = std::min(fields.size(), size_t(ColumnMap::kColumns));
  for (size_t i = 0; i < slotCount; ++i) map.set(int(i), fields[i].node);
  // The load log goes into the configuration folder. Logging of the answers follows the "log
  // answers" check box.
  ImportRun run(*model_, kBatchRecords, settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kGtLoadLog),
                chLog->isChecked());
  for (int k = 0; blocks.fits(k, preView->rowCount()) && !frame_->stopRequested(); ++k) {
    std::vector<QString> cells(slotCount);
    bool fits = true;
    for (size_t i = 0; i < slotCount && fits; ++i) {
      const int row = fields[i].row + k * blocks.step;
      cells[i] = cellText(row, fields[i].number + 1);
      std::string bytes;
      QString bad;
      if (!wire::toCp1251(cells[i], bytes, &bad)) {
        // A cell that cannot be encoded in cp1251 refuses the whole block, reported as number k+1.
        // The other blocks still load.
        run.refuse(k + 1, t(wbtexts::kNoCp1251).arg(row).arg(QString::number(fields[i].number + 1), bad));
        fits = false;
      }
    }
    if (!fits) continue;
    FillDocument(*model_, map, cells);
    std::string text;
    QString bad;
    if (!BuildAddDocument(*model_, text, &bad)) {
      // The build failure names no single cell, so it reports the block's first row and "-" for
      // the column.
      run.refuse(k + 1, t(wbtexts::kNoCp1251).arg(1 + k * blocks.step).arg(QStringLiteral("-"), bad));
      continue;
    }
    // A false from add ends the load. The run is still finished and summarized below.
    if (!run.add(text, k + 1)) break;
    frame_->setMessage(t(wbtexts::kSavingRows) + QString::number(run.counted()));
    QApplication::processEvents();
  }
  // The stop request is read before finish, so the summary can say whether the load was stopped.
  const bool stopped = frame_->stopRequested();
  run.finish(true);
  summary_ = run.summary(stopped);
  frame_->setMessage(summary_);
  messages::show(summary_);
  frame_->end();
}

// Writes one entry for each row of the first block. FindBlocks with no repetition and gap 0 gives
// its end. A field row is saved as its caption plus "position number", where position is its place
// in the field picker. A row with no field, or one the picker cannot place, is saved as "-1".
bool TfGorTable::saveTemplate(const QString& path) {
  std::vector<QString> fieldColumn(static_cast<size_t>(preView->rowCount()));
  for (int r = 1; r < preView->rowCount(); ++r) fieldColumn[size_t(r)] = cellText(r, kFieldColumn);
  clipboard::Blocks blocks;
  if (!clipboard::FindBlocks(fieldColumn, false, 0, blocks)) {
    messages::show(t(wbtexts::kGorNoFields));
    return false;
  }
  std::vector<clipboard::TemplateEntry> entries;
  for (int r = 1; r <= blocks.end; ++r) {
    const tVorldata* node = rowField(r);
    const int position = node == nullptr ? -1 : cField->positionOf(*node);
    if (position < 0) {
      entries.push_back({QString(), QStringLiteral("-1")});
    } else {
      entries.push_back({node->caption, QString::number(position) + QLatin1Char(' ') + cellText(r, kNumberColumn)});
    }
  }
  if (clipboard::WriteTemplate(path, entries)) return true;
  messages::show(t(wbtexts::kTemplateUnwritable) + path);
  return false;
}

// Entry i goes to row i+1, and rows are added as needed. The first run of digits in an entry's
// second part is the picker position and the second is the data number. For example, "12 3" gives
// position 12 and data number 3.
bool TfGorTable::openTemplate(const QString& path) {
  std::vector<clipboard::TemplateEntry> entries;
  if (!clipboard::ReadTemplate(path, entries)) {
    messages::show(t(wbtexts::kFileUnreadable) + path);
    return false;
  }
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  for (size_t i = 0; i < entries.size(); ++i) {
    const int row = int(i) + 1;
    if (row >= preView->rowCount()) addRow(preView->rowCount());
    const clipboard::TemplateEntry& entry = entries[i];
    // A "-1" entry clears only the field and leaves that row's number cell as it was.
    if (entry.caption.isEmpty() || entry.second.trimmed() == QLatin1String("-1")) {
      setRowField(row, nullptr);
      continue;
    }
    auto runs = digits.globalMatch(entry.second);
    const int position = runs.hasNext() ? runs.next().captured().toInt() : -1;
    const QString number = runs.hasNext() ? runs.next().captured() : QString();
    setCell(row, kNumberColumn, number);
    const auto* node = dynamic_cast<VorlTreeItem*>(cField->nodeAt(position));
    // The node at the saved position must still carry the saved caption. Otherwise opening stops,
    // and the rows already set stay set.
    if (node == nullptr || node->record().caption != entry.caption) {
      messages::show(t(wbtexts::kBadFileFormat));
      return false;
    }
    setRowField(row, &node->record());
  }
  return true;
}

// While the import frame refuses to close, the window stays open.
void TfGorTable::closeEvent(QCloseEvent* event) {
  if (!frame_->mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Escape and the dialog's close both come through reject, so they use the same guard as
// closeEvent.
void TfGorTable::reject() {
  if (frame_->mayClose()) QDialog::reject();
}
