// The document grids of a `tBaza`: the search form (mode "select": caption,
// value, "..." and the hidden qualified name) and the editing grid (mode
// "edit": one value column per group instance). Lays them out, shows the
// model's values, copies typed values back (`CollectValues`), sizes rows by
// their text, and gives every cell the editor of its field's type.
#pragma once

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
void CollectValues(tBaza& model);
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
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 private:
  tBaza& model_;
};

// The HTML of a caption as Qt draws it (colour names, the open quote).
QString DisplayHtml(const QString& html);
