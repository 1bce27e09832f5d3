// The document grids of a `tBaza`: the search form (mode "select": caption,
// value, "..." and the hidden qualified name) and the editing grid (mode
// "edit": one value column per group instance). Lays them out, shows the
// model's values, copies typed values back (`CollectValues`), sizes rows by
// their text, and gives every cell the editor of its field's type.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class tBaza;
struct Field;
class QLineEdit;
class QTableWidget;

// Longest text a grid cell shows (and reads back).
inline constexpr int kCellTextLimit = 16384;

// Column 0 of each field row knows its field: the group (-1 for a top-level
// field) and the field's place. Header rows have no field.
Field* FieldAtRow(tBaza& model, int row, int instance = 0);
int GroupAtRow(const QTableWidget* grid, int row);  // -1 top-level, -2 none
bool IsFieldRow(const QTableWidget* grid, int row);
// Number of value columns (1 in the search form).
int ValueColumns(const QTableWidget* grid);
// The header row of the group of `row` (going up), -1 when none.
int GroupHeaderRow(const QTableWidget* grid, int row);

void BuildSearchForm(tBaza& model);
void ShowDocument(tBaza& model);
// Copies the grid back into the model; a cell editor still open is
// committed first, so the value being typed counts.
void CollectValues(tBaza& model);
// Commits and closes the cell editor open in the grid, if any.
void CommitOpenEditor(QTableWidget* grid);
// Sizes every row (after a group was ticked or unticked).
void SizeRows(tBaza& model);
// Height of a field row for the value it shows (and its caption).
void SizeRow(tBaza& model, int row);
// Height the caption of field row `row` needs at the caption column's
// width (a long caption wraps onto further lines); 0 for other rows.
int CaptionHeight(const QTableWidget* grid, int row);

// Draws the captions' HTML and gives each value cell its editor.
class EditDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  EditDelegate(tBaza& model, QObject* parent);

  // Called when an editor is opened (the document counts as modified).
  std::function<void()> onEditorOpened;
  // The button of a text, binary or file editor: row, column and the edit.
  std::function<void(int, int, QLineEdit*)> onEditButton;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // A date or time editor writes back only what the user changed: one
  // opened on an empty cell shows today or 00:00:00 without meaning it.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

  // Commits and closes the editor this delegate has open.
  void commitOpenEditor();

 protected:
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  QWidget* makeEditor(Field* field, QWidget* parent, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;

  tBaza& model_;
  mutable QPointer<QWidget> open_;
};

// The HTML of a caption as Qt draws it (colour names, the open quote).
QString DisplayHtml(const QString& html);
