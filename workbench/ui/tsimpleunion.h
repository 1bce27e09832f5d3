// TSimpleUnion ("Объединение баз..."): copies the documents the search form
// selects in the open table into another table, possibly of another
// logged-on server. The grid `preView` has one row per mapping: the source
// field, a hidden column "F(.)", the destination field and the first found
// document's value of the source field. The destination table is chosen in
// `cResBD`, a drop-down of the servers' table trees (only tables are
// taken); choosing one gives the window a model of it on that table's
// server and empties the destination column. "Выполнить  " hides the
// window, copies with the progress window (`SelectionCopy`) and closes.
//
// The window owns the source model (the quiet search's, holding the found
// numbers) and the destination model; the main window's models are never
// touched.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/selection_copy.h"
#include "model/tvorldata.h"

class FieldPicker;
class QPushButton;
class QTableWidget;
class ServerList;
class tBazaLight;

class TSimpleUnion : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxRows = 1025;
  // Grid columns.
  static constexpr int kSourceColumn = 0;
  static constexpr int kHiddenColumn = 1;
  static constexpr int kDestinationColumn = 2;
  static constexpr int kSampleColumn = 3;

  // `source`: the open table's model holding the found documents (its
  // first one is read for the sample column). `structureCreated` runs after
  // the design wizard created a table (the main window refreshes its
  // trees).
  TSimpleUnion(std::unique_ptr<tBazaLight> source, ServerList& servers, std::function<void()> structureCreated,
               QWidget* parent = nullptr);
  ~TSimpleUnion() override;

  // The destination drop-down's choice: a "bd" node of a server tree;
  // any other node is not taken (false).
  bool chooseDestination(const tVorldata* node);
  // A cell of the source or destination column takes `node` when it is a
  // "field" node; any other node, or none, empties it.
  void setSourceField(int row, const tVorldata* node);
  void setDestinationField(int row, const tVorldata* node);
  // "Автозаполнение": both tables' fields, in tree order, into rows 0, 1, ...
  void autofill();
  // "Добавить строку " (at most `kMaxRows`), "Удалить строку " (the
  // current row), "Очистить ячейку" (the current cell).
  void addRow();
  void deleteRow();
  void clearCell();
  // "Создать новую структуру": the design wizard, then the trees again.
  void createStructure();
  // "Выполнить  ".
  void run();

  // The rows with both fields set.
  std::vector<CopyPair> pairs() const;
  tBazaLight* destination() const { return destination_.get(); }
  const tBazaLight& source() const { return *source_; }

  QTableWidget* grid() const { return preView; }
  FieldPicker* destinationChoice() const { return cResBD; }
  FieldPicker* sourcePicker() const { return sourcePicker_; }
  FieldPicker* destinationPicker() const { return destinationPicker_; }
  QPushButton* destinationButton() const { return bResBD; }
  QPushButton* runButton() const { return bRun; }
  QPushButton* autofillButton() const { return bAuto; }
  QPushButton* addRowButton() const { return bAddRow; }
  QPushButton* deleteRowButton() const { return bDeleteRow; }
  // The summary shown after the last run ("" when it had nothing to say).
  const QString& lastSummary() const { return summary_; }

 private:
  struct Row {
    std::optional<tVorldata> source;
    std::optional<tVorldata> destination;
  };
  void fillServerTrees();
  void showRow(int row);
  QString sampleOf(const tVorldata& node) const;
  void openPicker(int row, int column);

  std::unique_ptr<tBazaLight> source_;
  std::unique_ptr<tBazaLight> destination_;
  ServerList& servers_;
  std::function<void()> structureCreated_;
  std::vector<Row> rows_;
  QString summary_;

  QPushButton* bResBD = nullptr;
  QPushButton* bCreate = nullptr;
  QPushButton* bRun = nullptr;
  QPushButton* bAuto = nullptr;
  QPushButton* bAddRow = nullptr;
  QPushButton* bDeleteRow = nullptr;
  QTableWidget* preView = nullptr;
  FieldPicker* cResBD = nullptr;
  FieldPicker* sourcePicker_ = nullptr;
  FieldPicker* destinationPicker_ = nullptr;
};
