// TLoadFromExcel: the vertical clipboard import, its grid, column map, templates and load.
#include "ui/tloadfromexcel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "model/clipboard_table.h"
#include "model/document_edit.h"
#include "model/settings_files.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "ui/field_picker.h"
#include "ui/import_frame.h"
#include "ui/structure_trees.h"
#include "ui/tfexporthelp.h"
#include "wb_texts.h"

using wbtexts::t;

// The window imports into a model of its own, made from the editing model.
TLoadFromExcel::TLoadFromExcel(const tBazaLight& editModel, QWidget* parent)
    : QDialog(parent), model_(ImportModel(editModel)) {
  setWindowTitle(t(wbtexts::kExcelCaption));

  auto* layout = new QVBoxLayout(this);
  frame_ = new ImportFrame(this);
  auto* bar = new QHBoxLayout;
  // Each bar button is made with auto-default off, so Enter while editing a cell presses no
  // button.
  auto button = [this](const char* caption) {
    auto* b = new QPushButton(t(caption), this);
    b->setAutoDefault(false);
    return b;
  };
  bPaste = button(wbtexts::kPasteClipboard);
  chLog = new QCheckBox(t(wbtexts::kLogAnswers), this);
  bHelp = button(wbtexts::kHelpButton);
  bSaveTemplate = button(wbtexts::kSaveTemplate);
  bOpenTemplate = button(wbtexts::kOpenTemplate);
  bar->addWidget(bPaste);
  bar->addWidget(frame_->runButton());
  bar->addWidget(frame_->stopButton());
  bar->addWidget(chLog);
  bar->addWidget(bHelp);
  bar->addWidget(bSaveTemplate);
  bar->addWidget(bOpenTemplate);
  bar->addStretch(1);
  layout->addLayout(bar);

  // Row 0 holds the field captions, and pasted rows start at row 1.
  preView = new QTableWidget(2, 1, this);
  preView->horizontalHeader()->setVisible(false);
  // The column map follows positions: columns and rows stay where they are.
  preView->horizontalHeader()->setSectionsMovable(false);
  preView->verticalHeader()->setSectionsMovable(false);
  // A double click or the edit key edits a cell, so a pasted value can be corrected before
  // loading; a single click on row 0 opens the picker.
  preView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  preView->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(preView, 1);
  layout->addWidget(frame_->statusBar());
  showFieldRow();

  popup_ = new QMenu(this);
  // The menu actions act on the row and column that `openPopup` recorded.
  popup_->addAction(t(wbtexts::kDeleteColumn), this, [this] { deleteColumn(popupColumn_); });
  popup_->addAction(t(wbtexts::kDeleteRow), this, [this] { deleteRow(popupRow_); });
  popup_->addAction(t(wbtexts::kAddColumn), this, [this] { addColumn(popupColumn_); });
  popup_->addAction(t(wbtexts::kClearCell), this, [this] { clearCell(popupRow_, popupColumn_); });

  cField = new FieldPicker(this);
  cField->load(*model_);
  cField->hide();

  for (QWidget* control : std::initializer_list<QWidget*>{bPaste, chLog, bHelp, bSaveTemplate, bOpenTemplate, preView}) {
    frame_->addControl(control);
  }
  connect(bPaste, &QPushButton::clicked, this, &TLoadFromExcel::paste);
  connect(frame_->runButton(), &QPushButton::clicked, this, &TLoadFromExcel::load);
  connect(bHelp, &QPushButton::clicked, this, [this] {
    auto* help = new TfExportHelp(TfExportHelp::Topic::vertical, this);
    help->show();
  });
  connect(bSaveTemplate, &QPushButton::clicked, this, [this] {
    const QString name = frame_->askTemplateToSave(t(wbtexts::kTemplateFilter));
    if (!name.isEmpty()) saveTemplate(name);
  });
  connect(bOpenTemplate, &QPushButton::clicked, this, [this] {
    const QString name = frame_->askTemplateToOpen(t(wbtexts::kTemplateFilter));
    if (!name.isEmpty()) openTemplate(name);
  });
  connect(preView, &QTableWidget::cellClicked, this, &TLoadFromExcel::openCellPicker);
  connect(preView, &QWidget::customContextMenuRequested, this, &TLoadFromExcel::openPopup);
  connect(cField, &FieldPicker::picked, this, &TLoadFromExcel::setColumnField);
  resize(900, 600);
}

TLoadFromExcel::~TLoadFromExcel() = default;

void TLoadFromExcel::showFieldRow() {
  for (int c = 0; c < preView->columnCount(); ++c) preView->setItem(0, c, FieldCaptionCell(map_.at(c)));
}

void TLoadFromExcel::paste() { pasteText(QGuiApplication::clipboard()->text()); }

void TLoadFromExcel::pasteText(const QString& text) {
  // The grid shrinks to 2 by 1 and is hidden while the text is split, with the read row count
  // shown as it goes. `map_` is kept, so the captions come back on the new columns.
  preView->clearContents();
  preView->setColumnCount(1);
  preView->setRowCount(2);
  preView->hide();
  clipboard::Table table = clipboard::Split(text, [this](long long rows) {
    frame_->setMessage(t(wbtexts::kReadingData) + QString::number(rows));
    QApplication::processEvents();
  });
  clipboard::DropBlank(table);
  // The widest row sets the column count (at least 1), and the rows are the table's plus the field
  // row (at least 2): rows of widths 2, 4 and 1 give 4 columns and 4 rows.
  int columns = 1;
  for (const clipboard::Row& row : table) columns = std::max(columns, int(row.size()));
  preView->setColumnCount(columns);
  preView->setRowCount(std::max(2, int(table.size()) + 1));
  for (size_t r = 0; r < table.size(); ++r) {
    for (size_t c = 0; c < table[r].size(); ++c) {
      preView->setItem(int(r) + 1, int(c), new QTableWidgetItem(table[r][c]));
    }
  }
  showFieldRow();
  frame_->setMessage(QString());
  preView->show();
}

void TLoadFromExcel::openCellPicker(int row, int column) {
  if (row != 0 || frame_->running()) return;
  // The rect comes from the row and column positions, since a row-0 cell may have no item.
  const QRect rect(preView->columnViewportPosition(column), preView->rowViewportPosition(0),
                   preView->columnWidth(column), preView->rowHeight(0));
  cField->openOver(QRect(preView->viewport()->mapToGlobal(rect.topLeft()), rect.size()), column);
}

void TLoadFromExcel::openPopup(const QPoint& pos) {
  popupRow_ = preView->rowAt(pos.y());
  popupColumn_ = preView->columnAt(pos.x());
  // A click outside any cell, or during a run, opens no menu.
  if (popupRow_ < 0 || popupColumn_ < 0 || frame_->running()) return;
  popup_->popup(preView->viewport()->mapToGlobal(pos));
}

void TLoadFromExcel::setColumnField(int column, const tVorldata* node) {
  if (column < 0 || column >= preView->columnCount()) return;
  // Columns past the map cannot fill a field: their cell stays empty.
  map_.set(column, node);
  preView->setItem(0, column, FieldCaptionCell(map_.at(column)));
}

void TLoadFromExcel::deleteColumn(int column) {
  if (column < 0 || column >= preView->columnCount()) return;
  // The map entry goes with the grid column. Deleting the last column leaves one empty column with
  // its caption cell.
  preView->removeColumn(column);
  map_.erase(column);
  if (preView->columnCount() == 0) {
    preView->setColumnCount(1);
    showFieldRow();
  }
}

void TLoadFromExcel::deleteRow(int row) {
  // Row 0, the field row, cannot be deleted, and the grid keeps at least 2 rows.
  if (row <= 0 || row >= preView->rowCount()) return;
  preView->removeRow(row);
  if (preView->rowCount() < 2) preView->setRowCount(2);
}

void TLoadFromExcel::addColumn(int column) {
  // `column` may equal the column count, which appends a column; the map gets an empty entry at
  // the same place.
  if (column < 0 || column > preView->columnCount()) return;
  preView->insertColumn(column);
  map_.insert(column);
  preView->setItem(0, column, FieldCaptionCell(nullptr));
}

void TLoadFromExcel::clearCell(int row, int column) {
  if (row < 0 || column < 0 || row >= preView->rowCount() || column >= preView->columnCount()) return;
  // On row 0 clearing removes the column's field; on another row it empties the text, and a cell
  // with no item is left as it is.
  if (row == 0) {
    setColumnField(column, nullptr);
  } else if (QTableWidgetItem* item = preView->item(row, column)) {
    item->setText(QString());
  }
}

bool TLoadFromExcel::saveTemplate(const QString& path) {
  std::vector<clipboard::TemplateEntry> entries;
  // One entry per grid column; a column without a field, or with one the picker cannot place, is
  // written as an empty caption and "-1".
  for (int c = 0; c < preView->columnCount(); ++c) {
    const tVorldata* node = map_.at(c);
    const int position = node == nullptr ? -1 : cField->positionOf(*node);
    if (position < 0) {
      entries.push_back({QString(), QStringLiteral("-1")});
    } else {
      entries.push_back({node->caption, QString::number(position)});
    }
  }
  if (clipboard::WriteTemplate(path, entries)) return true;
  messages::show(t(wbtexts::kTemplateUnwritable) + path);
  return false;
}

bool TLoadFromExcel::openTemplate(const QString& path) {
  std::vector<clipboard::TemplateEntry> entries;
  if (!clipboard::ReadTemplate(path, entries)) {
    messages::show(t(wbtexts::kFileUnreadable) + path);
    return false;
  }
  // Entries are applied in turn, so a bad entry stops there and the columns before it keep the
  // fields just set.
  for (size_t k = 0; k < entries.size(); ++k) {
    const int column = int(k);
    if (column >= preView->columnCount()) {
      // A template with more columns than the grid widens it.
      preView->setColumnCount(column + 1);
      preView->setItem(0, column, FieldCaptionCell(nullptr));
    }
    bool number = false;
    const int position = entries[k].second.trimmed().toInt(&number);
    if (!number) {
      messages::show(t(wbtexts::kBadFileFormat));
      return false;
    }
    if (position == -1) {
      setColumnField(column, nullptr);
      continue;
    }
    const auto* node = dynamic_cast<VorlTreeItem*>(cField->nodeAt(position));
    if (node == nullptr || node->record().caption != entries[k].caption) {
      messages::show(t(wbtexts::kBadFileFormat));
      return false;
    }
    setColumnField(column, &node->record());
  }
  // The grid then takes the template's column count (at least 1), and map entries past it are
  // cleared: 3 entries on a 5-column grid leave 3 columns.
  preView->setColumnCount(std::max(1, int(entries.size())));
  for (int c = int(entries.size()); c < ColumnMap::kColumns; ++c) map_.set(c, nullptr);
  return true;
}

void TLoadFromExcel::load() {
  if (frame_->running()) return;
  bool chosen = false;
  // At least one grid column must have a field.
  for (int c = 0; c < preView->columnCount(); ++c) chosen = chosen || map_.at(c) != nullptr;
  if (!chosen) {
    messages::show(t(wbtexts::kNoFieldsChosen));
    return;
  }
  frame_->begin();
  ImportRun run(*model_, kBatchRecords, settingsfiles::configFolder() + QLatin1Char('/') + t(wbtexts::kExcelLoadLog),
                chLog->isChecked());
  // Grid columns past the map's capacity are not read.
  const int columns = std::min(preView->columnCount(), int(ColumnMap::kColumns));
  for (int r = 1; r < preView->rowCount(); ++r) {
    if (frame_->stopRequested()) break;
    // One cell per column; columns without a field stay empty.
    std::vector<QString> cells(static_cast<size_t>(columns));
    bool fits = true;
    for (int c = 0; c < columns && fits; ++c) {
      if (map_.at(c) == nullptr) continue;
      const QTableWidgetItem* item = preView->item(r, c);
      cells[size_t(c)] = item == nullptr ? QString() : item->text();
      std::string bytes;
      QString bad;
      // Every mapped cell must convert to cp1251. The first that fails refuses the row with its
      // row number, its 1-based column and the text that failed, and the row is skipped.
      if (!wire::toCp1251(cells[size_t(c)], bytes, &bad)) {
        run.refuse(r, t(wbtexts::kNoCp1251).arg(r).arg(QString::number(c + 1), bad));
        fits = false;
      }
    }
    if (!fits) continue;
    FillDocument(*model_, map_, cells);
    std::string text;
    QString bad;
    if (!BuildAddDocument(*model_, text, &bad)) {
      // A document that fails to build is refused with "-" in place of a column.
      run.refuse(r, t(wbtexts::kNoCp1251).arg(r).arg(QStringLiteral("-"), bad));
      continue;
    }
    // When the run refuses to take more documents, the loop stops.
    if (!run.add(text, r)) break;
    // True after documents 1, 1001, 2001 and so on, so the count and the stop button are handled
    // once per batch.
    if (run.counted() % kBatchRecords == 1) {
      // A batch went out: show the count and let "Остановить  " through.
      frame_->setMessage(t(wbtexts::kSavingRows) + QString::number(run.counted()));
      QApplication::processEvents();
    }
  }
  const bool stopped = frame_->stopRequested();
  frame_->setMessage(t(wbtexts::kSavingRows) + QString::number(run.counted()));
  run.finish(true);
  summary_ = run.summary(stopped);
  frame_->setMessage(summary_);
  messages::show(summary_);
  frame_->end();
}

void TLoadFromExcel::closeEvent(QCloseEvent* event) {
  // Unlike the SQL import, a close is refused outright while the frame does not allow it; it is
  // not deferred.
  if (!frame_->mayClose()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TLoadFromExcel::reject() {
  if (frame_->mayClose()) QDialog::reject();
}
