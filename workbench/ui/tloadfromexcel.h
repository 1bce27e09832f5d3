// TLoadFromExcel ("Загрузка данных"): loads a table pasted from the
// clipboard into the open table, one new document per pasted row. Row 0
// of the grid shows, per column, the field the column fills (picked from a
// drop-down tree); rows 1 and on hold the data, which the user may edit.
// The column map follows columns by position: deleting or inserting a
// column moves the map entries with the columns, and columns cannot be
// dragged. Documents are built on the window's own model of the table and
// sent by the import kit (`ImportRun`), 500 to a request, then committed.
// A cell whose text has no CP1251 form refuses its row, naming the row and
// the column; it is never stored changed.
#pragma once

#include <QDialog>
#include <memory>

#include "model/import_kit.h"

class FieldPicker;
class ImportFrame;
class QCheckBox;
class QMenu;
class QPushButton;
class QTableWidget;
class tBazaLight;

class TLoadFromExcel : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kBatchRecords = 500;

  // Opens a model of its own for the table `editModel` shows, taking the
  // editing model's default values.
  explicit TLoadFromExcel(const tBazaLight& editModel, QWidget* parent = nullptr);
  ~TLoadFromExcel() override;

  // "Вставить данные из буфера обмена ": the clipboard's text into the grid.
  void paste();
  void pasteText(const QString& text);
  // "Выполнить  ".
  void load();
  // Column `column` fills `node` (a field node; anything else clears it).
  void setColumnField(int column, const tVorldata* node);

  // The pop-up menu's actions on a cell.
  void deleteColumn(int column);
  void deleteRow(int row);
  void addColumn(int column);
  void clearCell(int row, int column);
  // Templates; false (after the message) when the file is refused.
  bool saveTemplate(const QString& path);
  bool openTemplate(const QString& path);

  // The widgets and state a test drives and reads.
  QTableWidget* grid() const { return preView; }
  FieldPicker* picker() const { return cField; }
  QMenu* popupMenu() const { return popup_; }
  QCheckBox* logBox() const { return chLog; }
  QPushButton* pasteButton() const { return bPaste; }
  QPushButton* helpButton() const { return bHelp; }
  ImportFrame* frame() const { return frame_; }
  const ColumnMap& columnMap() const { return map_; }
  tBazaLight* model() const { return model_.get(); }
  const QString& lastSummary() const { return summary_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void openCellPicker(int row, int column);
  void openPopup(const QPoint& pos);
  void showFieldRow();

  std::unique_ptr<tBazaLight> model_;
  ColumnMap map_;
  QString summary_;
  int popupRow_ = -1;
  int popupColumn_ = -1;

  QPushButton* bPaste = nullptr;
  QPushButton* bHelp = nullptr;
  QPushButton* bSaveTemplate = nullptr;
  QPushButton* bOpenTemplate = nullptr;
  QCheckBox* chLog = nullptr;
  QTableWidget* preView = nullptr;
  QMenu* popup_ = nullptr;
  FieldPicker* cField = nullptr;
  ImportFrame* frame_ = nullptr;
};
