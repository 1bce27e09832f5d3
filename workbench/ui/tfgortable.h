// TfGorTable ("Горизонтальные таблицы..."): loads a table laid out with one
// field per row: a block of rows describes one document, and the block may
// repeat, with a fixed gap of rows between blocks, once per document.
// Grid column 0 shows the field chosen for a row, column 1 the number of
// the data column holding its value, columns 2 and on the pasted data
// (data column n is grid column n + 1); row 0 is the header.
//
// Invariants: the row map has one entry per grid row and moves with the
// rows (inserted, deleted) however many there are; a row's column 0 shows
// its entry's caption. The block geometry is computed at the start of a
// fill or load; a gap that would keep the blocks from moving on, and a
// field row without a data number, are refused before anything is sent.
// Documents are built on the window's own model and sent by the import kit
// (`ImportRun`), block 0 alone, then 500 to a request, then committed.
#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <vector>

#include "model/clipboard_table.h"
#include "model/import_kit.h"

class FieldPicker;
class ImportFrame;
class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class tBazaLight;

class TfGorTable : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kBatchRecords = 500;
  static constexpr int kFieldColumn = 0;
  static constexpr int kNumberColumn = 1;
  static constexpr int kFirstData = 2;

  explicit TfGorTable(const tBazaLight& editModel, QWidget* parent = nullptr);
  ~TfGorTable() override;

  void paste();
  void pasteText(const QString& text);
  // "Удалить пустые значения".
  void removeBlank();
  // "Заполнить таблицу" and "Выполнить  ".
  void fill();
  void load();
  // Row `row` fills `node` (a field node; anything else clears it).
  void setRowField(int row, const tVorldata* node);
  // Row `row` takes its value from data column `number`.
  void setDataNumber(int row, int number);

  void deleteColumn(int column);
  void deleteRow(int row);
  void clearCell(int row, int column);
  void addColumn(int column);
  void addRow(int row);
  bool saveTemplate(const QString& path);
  bool openTemplate(const QString& path);

  QTableWidget* grid() const { return preView; }
  FieldPicker* picker() const { return cField; }
  QListWidget* numberPicker() const { return cDataNomer; }
  QMenu* popupMenu() const { return popup_; }
  QCheckBox* repeatedBox() const { return chRepeated; }
  QSpinBox* gapEdit() const { return lAdd; }
  QPushButton* fillButton() const { return bFill; }
  QPushButton* pasteButton() const { return bPaste; }
  QCheckBox* logBox() const { return chLog; }
  ImportFrame* frame() const { return frame_; }
  // The field of row `row`, or nullptr.
  const tVorldata* rowField(int row) const;
  tBazaLight* model() const { return model_.get(); }
  const QString& lastSummary() const { return summary_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  // A mapped row of block 0: its place, its data number and its field.
  struct FieldRow {
    int row;
    int number;
    const tVorldata* node;
  };

  void openCellPicker(int row, int column);
  void openPopup(const QPoint& pos);
  // Paste steps: blank data columns go (one stays); headers renumbered.
  void dropBlankColumns();
  void renumber();
  void setCell(int row, int column, const QString& text);
  QString cellText(int row, int column) const;
  // The start shared by fill and load: checks, geometry, field rows and the
  // fill of the grid. False when nothing is to be done (after the message).
  bool start(clipboard::Blocks& blocks, std::vector<FieldRow>& fields);
  int dataColumns() const;

  std::unique_ptr<tBazaLight> model_;
  std::vector<std::optional<tVorldata>> rows_;
  QString summary_;
  int popupRow_ = -1;
  int popupColumn_ = -1;

  QPushButton* bPaste = nullptr;
  QPushButton* bRemoveBlank = nullptr;
  QPushButton* bHelp = nullptr;
  QPushButton* bSaveTemplate = nullptr;
  QPushButton* bOpenTemplate = nullptr;
  QPushButton* bFill = nullptr;
  QCheckBox* chLog = nullptr;
  QCheckBox* chRepeated = nullptr;
  QLabel* gapLabel = nullptr;
  QSpinBox* lAdd = nullptr;
  QTableWidget* preView = nullptr;
  QMenu* popup_ = nullptr;
  FieldPicker* cField = nullptr;
  QListWidget* cDataNomer = nullptr;
  ImportFrame* frame_ = nullptr;
};
