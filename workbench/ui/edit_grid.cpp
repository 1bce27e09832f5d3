// The search and editing grids of a tBaza: rows, cells, group columns and the cell editors.
#include "ui/edit_grid.h"

#include <QAbstractTextDocumentLayout>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimeEdit>
#include <QToolButton>
#include <cmath>

#include "ui/tbaza.h"
#include "wb_texts.h"

using wbtexts::t;

namespace {

// Item data roles on column 0: kGroupRole holds the group index (-1 for a top-level field, -2 for
// rows with no field) and kFieldRole the field's place in its list, or -1 on header rows;
// FieldAtRow, GroupAtRow and IsFieldRow read them back.
constexpr int kGroupRole = Qt::UserRole;      // group index, -1 top-level, -2 no field
constexpr int kFieldRole = Qt::UserRole + 1;  // field index in its list
constexpr int kButtonWidth = 20;
constexpr int kCaptionColumnLimit = 320;
constexpr int kCaptionPadding = 16;
constexpr const char* kDateFormat = "dd.MM.yyyy";
constexpr const char* kTimeFormat = "hh:mm:ss";

// Caption, header and "..." cells are only enabled, so they can be neither selected nor edited;
// the two roles say which field, if any, the row belongs to.
QTableWidgetItem* fixedItem(const QString& text, int group, int field) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled);
  item->setData(kGroupRole, group);
  item->setData(kFieldRole, field);
  return item;
}

// Value cells are the only editable items, so the delegate opens editors only on them.
QTableWidgetItem* valueItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
  return item;
}

// Counts characters, not pixels, and includes the group aliases too; the floor of 10 keeps column
// 0 from shrinking for short captions.
int longestAlias(const tBaza& model) {
  int longest = 10;
  for (const Field& field : model.fields) longest = std::max(longest, int(field.alias.size()));
  for (const GroupSlot& slot : model.groups) {
    longest = std::max(longest, int(slot.definition().alias.size()));
    for (const Field& field : slot.definition().fields) longest = std::max(longest, int(field.alias.size()));
  }
  return longest;
}

// The widest caption as the grid's font draws it, in pixels.
int widestCaption(const tBaza& model) {
  const QFontMetrics metrics(model.grid->font());
  int widest = 0;
  auto measure = [&](const QString& alias) { widest = std::max(widest, metrics.horizontalAdvance(alias)); };
  for (const Field& field : model.fields) measure(field.alias);
  for (const GroupSlot& slot : model.groups) {
    for (const Field& field : slot.definition().fields) measure(field.alias);
  }
  return widest;
}

// Column 0: 7.5 pixels per character of the longest caption (at least 10),
// widened to what the font needs for it, but at most kCaptionColumnLimit,
// so the values keep their room; captions wider than that wrap onto
// further lines (`CaptionHeight`).
int captionColumnWidth(const tBaza& model) {
  // Example: a longest alias of 20 characters gives lround(150) = 150; a widest caption of 180
  // pixels gives 196; the larger, 196, is under the 320 cap and above the floor of 75, so column 0
  // gets 196.
  const int byCharacters = int(std::lround(7.5 * longestAlias(model)));
  const int byFont = widestCaption(model) + kCaptionPadding;
  return std::max(75, std::min(kCaptionColumnLimit, std::max(byCharacters, byFont)));
}

// Captions start with "<p ", which makes EditDelegate::paint draw them as HTML; the colour name is
// turned into a real colour by DisplayHtml.
QString fieldCaption(const Field& field) {
  return QStringLiteral("<p align=\"right\"><font color=\"clBlack\">") + field.alias + QStringLiteral("</font></p>");
}
QString groupFieldCaption(const Field& field) {
  return QStringLiteral("<p align=\"right\">") + field.alias + QStringLiteral("</p>");
}

// Header rows, column 0 width and the hidden name column; gives the rows'
// layout to `rows` for the fields.
void beginGrid(tBaza& model, int valueColumns) {
  // Column layout after this: 0 caption, 1..valueColumns values, valueColumns+1 the "..." button,
  // valueColumns+2 the hidden qualified name. Row 0 is the column header and row 1 the title line,
  // so field rows start at row 2, which is why every row loop here starts at 2.
  QTableWidget* grid = model.grid;
  grid->clear();
  grid->clearSpans();
  grid->setColumnCount(valueColumns + 3);
  grid->setRowCount(2);
  grid->setItem(0, 0, fixedItem(QStringLiteral("<p align=\"center\"><font color=\"clMenu\">") + t(wbtexts::kFieldName) +
                                    QStringLiteral("</font></p>"),
                                -2, -1));
  grid->setItem(0, 1, fixedItem(QStringLiteral("<p align=\"center\"><font color=\"clMenu\">") + t(wbtexts::kValue) +
                                    QStringLiteral("</font></p>"),
                                -2, -1));
  grid->setColumnWidth(0, captionColumnWidth(model));
  grid->setColumnWidth(valueColumns + 1, kButtonWidth);
  // The qualified names are the program's own: never shown. A column
  // hidden in an earlier layout may be a value column now.
  for (int c = 0; c < valueColumns + 2; ++c) grid->setColumnHidden(c, false);
  grid->setColumnWidth(valueColumns + 2, 1);
  grid->setColumnHidden(valueColumns + 2, true);
}

// The button column is found from the grid's column count, so beginGrid must have set the columns
// before this is called.
void addButton(QTableWidget* grid, int row) {
  auto* item = fixedItem(QStringLiteral("..."), -2, -1);
  item->setTextAlignment(Qt::AlignCenter);
  grid->setItem(row, ValueColumns(grid) + 1, item);
}

int appendRow(QTableWidget* grid) {
  const int row = grid->rowCount();
  grid->insertRow(row);
  return row;
}

// Binary and file values are shown as a size in bytes rather than their content; other values are
// cut to kCellTextLimit characters.
QString shownValue(const Field& field) {
  if (field.type == QLatin1String("binary")) return QString::number(field.binary.size()) + t(wbtexts::kBytes);
  if (field.type == QLatin1String("file")) {
    return field.fileName + QLatin1Char(' ') + QString::number(field.fileBytes.size()) + t(wbtexts::kBytes);
  }
  return field.value.left(kCellTextLimit);
}

// Only fields shown as their own text can be copied back from a cell; a binary or file cell holds
// a summary, not the value.
bool readsBack(const Field& field) {
  return field.type != QLatin1String("binary") && field.type != QLatin1String("file");
}

}  // namespace

// Example: a row tagged group 2, field 1 gives model.groups[2].instances[instance].fields[1]; a
// row tagged -1, field 3 gives model.fields[3] whatever the instance. Any index out of range, and
// any header or title row, gives null.
Field* FieldAtRow(tBaza& model, int row, int instance) {
  const QTableWidgetItem* item = model.grid->item(row, 0);
  if (item == nullptr) return nullptr;
  const int group = item->data(kGroupRole).toInt();
  const int field = item->data(kFieldRole).toInt();
  if (group == -1) return field >= 0 && field < int(model.fields.size()) ? &model.fields[size_t(field)] : nullptr;
  if (group < 0 || group >= int(model.groups.size())) return nullptr;
  auto& instances = model.groups[size_t(group)].instances;
  if (instance < 0 || instance >= int(instances.size()) || field < 0) return nullptr;
  auto& fields = instances[size_t(instance)].fields;
  return field < int(fields.size()) ? &fields[size_t(field)] : nullptr;
}

// Rows without a column 0 item count as having no field (-2).
int GroupAtRow(const QTableWidget* grid, int row) {
  const QTableWidgetItem* item = grid->item(row, 0);
  return item ? item->data(kGroupRole).toInt() : -2;
}

// Title rows (-2) and group header rows (field -1) fail this test; only top-level and group field
// rows pass.
bool IsFieldRow(const QTableWidget* grid, int row) {
  const QTableWidgetItem* item = grid->item(row, 0);
  return item != nullptr && item->data(kGroupRole).toInt() >= -1 && item->data(kFieldRole).toInt() >= 0;
}

// The grid always has the caption, button and name columns besides the values, hence minus 3;
// never less than 1.
int ValueColumns(const QTableWidget* grid) { return std::max(1, grid->columnCount() - 3); }

// Walks upwards from `row`: the first group header found is the answer, but reaching a top-level
// field row first means the row is not in a group, since groups are laid out after the top-level
// fields.
int GroupHeaderRow(const QTableWidget* grid, int row) {
  for (int r = row; r >= 2; --r) {
    const QTableWidgetItem* item = grid->item(r, 0);
    if (item != nullptr && item->data(kGroupRole).toInt() >= 0 && item->data(kFieldRole).toInt() < 0) return r;
    if (item != nullptr && item->data(kGroupRole).toInt() == -1) return -1;
  }
  return -1;
}

// The search form always has one value column, so the button is column 2 and the hidden name
// column 3.
void BuildSearchForm(tBaza& model) {
  QTableWidget* grid = model.grid;
  beginGrid(model, 1);
  grid->setItem(1, 0, fixedItem(t(wbtexts::kSearchTableLine) + model.alias + QStringLiteral("</b></font></p>"), -2, -1));
  // The title spans all four columns of the search form.
  grid->setSpan(1, 0, 1, 4);
  for (size_t f = 0; f < model.fields.size(); ++f) {
    const int row = appendRow(grid);
    grid->setItem(row, 0, fixedItem(fieldCaption(model.fields[f]), -1, int(f)));
    grid->setItem(row, 1, valueItem(model.fields[f].value));
    addButton(grid, row);
    grid->setItem(row, 3, fixedItem(model.fields[f].qualifiedName, -2, -1));
  }
  for (size_t g = 0; g < model.groups.size(); ++g) {
    const Group& group = model.groups[g].definition();
    const int header = appendRow(grid);
    grid->setItem(header, 0,
                  fixedItem(QStringLiteral("<p align=\"center\"><font color=\"clBlue\">") + group.alias +
                                QStringLiteral("</font></p>"),
                            int(g), -1));
    // The group header spans caption, value and button; column 3 keeps "group" plus the 1-based
    // group number, e.g. "group1" for groups[0].
    grid->setSpan(header, 0, 1, 3);
    grid->setItem(header, 3, fixedItem(QStringLiteral("group") + QString::number(g + 1), -2, -1));
    for (size_t f = 0; f < group.fields.size(); ++f) {
      const int row = appendRow(grid);
      grid->setItem(row, 0, fixedItem(groupFieldCaption(group.fields[f]), int(g), int(f)));
      grid->setItem(row, 1, valueItem(group.fields[f].value));
      addButton(grid, row);
      grid->setItem(row, 3, fixedItem(group.fields[f].qualifiedName, -2, -1));
    }
  }
  // The value column takes the grid's width less 50 pixels, but never less than 70.
  grid->setColumnWidth(1, std::max(70, grid->width() - 50));
  const int base = grid->verticalHeader()->defaultSectionSize();
  // Search rows only grow for captions that wrap; value length does not matter here, unlike
  // SizeRow.
  for (int row = 2; row < grid->rowCount(); ++row) grid->setRowHeight(row, std::max(base, CaptionHeight(grid, row)));
}

void ShowDocument(tBaza& model) {
  QTableWidget* grid = model.grid;
  int columns = 1;
  // One value column per instance of the group with the most instances, at least 1. Example:
  // groups with 1 and 3 instances give 3 value columns, the button in column 4 and the hidden name
  // in column 5 (`last`).
  for (const GroupSlot& slot : model.groups) columns = std::max(columns, int(slot.instances.size()));
  beginGrid(model, columns);
  const int last = columns + 2;
  grid->setItem(1, 0, fixedItem(t(wbtexts::kEditTableLine) + model.alias + QStringLiteral("</b></font></p>"), -2, -1));
  grid->setSpan(1, 0, 1, last + 1);
  // Example: a viewport 800 wide with column 0 at 200 and 3 value columns gives (800 - 200 - 43) /
  // 3 = 185 pixels each; the floor is 70.
  const int width = std::max(70, (grid->viewport()->width() - grid->columnWidth(0) - 43) / columns);
  for (int c = 1; c <= columns; ++c) grid->setColumnWidth(c, width);
  for (size_t f = 0; f < model.fields.size(); ++f) {
    const int row = appendRow(grid);
    grid->setItem(row, 0, fixedItem(fieldCaption(model.fields[f]), -1, int(f)));
    grid->setItem(row, 1, valueItem(shownValue(model.fields[f])));
    // A top-level field has a single value, so its cell spans every value column.
    if (columns > 1) grid->setSpan(row, 1, 1, columns);
    addButton(grid, row);
    grid->setItem(row, last, fixedItem(model.fields[f].qualifiedName, -2, -1));
  }
  for (size_t g = 0; g < model.groups.size(); ++g) {
    const GroupSlot& slot = model.groups[g];
    const Group& group = slot.definition();
    const int header = appendRow(grid);
    grid->setItem(header, 0, fixedItem(t(wbtexts::kGroupLine) + group.alias + QStringLiteral("</font></p>"), int(g), -1));
    grid->setSpan(header, 0, 1, last);
    grid->setItem(header, last, fixedItem(QStringLiteral("group") + QString::number(g + 1), -2, -1));
    // Only this group's own instances get value cells; the columns beyond them stay without an
    // item.
    const int own = int(slot.instances.size());
    for (size_t f = 0; f < group.fields.size(); ++f) {
      const int row = appendRow(grid);
      grid->setItem(row, 0, fixedItem(groupFieldCaption(group.fields[f]), int(g), int(f)));
      for (int k = 0; k < own; ++k) grid->setItem(row, 1 + k, valueItem(shownValue(slot.instances[size_t(k)].fields[f])));
      // The span starts at column `own` and runs to the last value column, joining the columns
      // this group has no instance for.
      if (own < columns) grid->setSpan(row, own, 1, columns - own + 1);
      addButton(grid, row);
      grid->setItem(row, last, fixedItem(group.fields[f].qualifiedName, -2, -1));
    }
  }
  SizeRows(model);
}

void SizeRow(tBaza& model, int row) {
  QTableWidget* grid = model.grid;
  const int base = grid->verticalHeader()->defaultSectionSize();
  const int group = GroupAtRow(grid, row);
  // A group whose box in groupList is not ticked has all its rows, header included, shrunk to
  // height 0.
  if (group >= 0 && group < model.groupList->count() &&
      model.groupList->item(group)->checkState() != Qt::Checked) {
    grid->setRowHeight(row, 0);
    return;
  }
  Field* field = FieldAtRow(model, row);
  if (field == nullptr) {
    grid->setRowHeight(row, base);
    return;
  }
  if (!field->visible) {
    grid->setRowHeight(row, 0);
    return;
  }
  // A top-level value spans every value column; a group row has one cell
  // per instance, and the tallest of them sets the row's height.
  auto linesOf = [&](const QString& text, int width) {
    // Example: a width of 240 gives (240 - 40) / 5 = 40 characters per line, so a 100-character
    // value counts lround(2.5) = 3 lines.
    const int perLine = std::max(1, (width - 40) / 5);
    int lines = int(std::lround(double(text.size()) / perLine));
    // For text fields carriage returns count as lines too; counting stops at 10, since the height
    // is capped there anyway.
    if (field->type == QLatin1String("text")) {
      int breaks = 0;
      for (QChar c : text) {
        if (c == QLatin1Char('\r') && ++breaks >= 10) break;
      }
      lines = std::max(lines, breaks);
    }
    return lines;
  };
  int lines = 0;
  if (group == -1) {
    int width = 0;
    for (int c = 1; c <= ValueColumns(grid); ++c) width += grid->columnWidth(c);
    const QTableWidgetItem* item = grid->item(row, 1);
    lines = linesOf(item ? item->text() : QString(), width);
  } else {
    for (int c = 1; c <= ValueColumns(grid); ++c) {
      if (const QTableWidgetItem* item = grid->item(row, c)) lines = std::max(lines, linesOf(item->text(), grid->columnWidth(c)));
    }
  }
  // No text gets the default height; 1 to 9 lines get one spare line (3 lines give 4 * base); more
  // than 9 are capped at 10 * base. A caption that wraps taller still wins.
  const int height = lines == 0 ? base : lines > 9 ? 10 * base : base * (lines + 1);
  grid->setRowHeight(row, std::max(height, CaptionHeight(grid, row)));
}

// Lays the caption's HTML out at column 0's width, the same way paint draws it, and gives its
// height rounded up; non-field rows give 0.
int CaptionHeight(const QTableWidget* grid, int row) {
  const QTableWidgetItem* item = grid->item(row, 0);
  if (item == nullptr || !IsFieldRow(grid, row)) return 0;
  QTextDocument document;
  document.setDefaultFont(grid->font());
  document.setHtml(DisplayHtml(item->text()));
  document.setTextWidth(grid->columnWidth(0));
  return int(std::ceil(document.size().height()));
}

void CommitOpenEditor(QTableWidget* grid) {
  if (auto* delegate = qobject_cast<EditDelegate*>(grid->itemDelegate())) delegate->commitOpenEditor();
}

void SizeRows(tBaza& model) {
  for (int row = 2; row < model.grid->rowCount(); ++row) SizeRow(model, row);
}

void CollectValues(tBaza& model) {
  QTableWidget* grid = model.grid;
  CommitOpenEditor(grid);
  // In the search form a group row has only column 1, read as instance 0; in the editing grid each
  // instance is read from its own column 1 + k.
  const bool search = model.mode == QLatin1String("select");
  for (int row = 2; row < grid->rowCount(); ++row) {
    if (!IsFieldRow(grid, row)) continue;
    const int group = GroupAtRow(grid, row);
    const int instances = group == -1 || search ? 1 : int(model.groups[size_t(group)].instances.size());
    for (int k = 0; k < instances; ++k) {
      Field* field = FieldAtRow(model, row, k);
      const QTableWidgetItem* item = grid->item(row, 1 + k);
      if (field == nullptr || !readsBack(*field)) continue;
      const QString text = item ? item->text() : QString();
      // The cell holds only the beginning of a longer value.
      if (text.size() >= kCellTextLimit) continue;
      field->value = text;
    }
  }
}

// ---- Drawing and editors ------------------------------------------------------------

QString DisplayHtml(const QString& html) {
  // Qt's HTML does not know these colour names, so they are turned into hex colours, and a face
  // attribute missing its closing quote is repaired before drawing.
  QString text = html;
  text.replace(QStringLiteral("face=\"tahoma>"), QStringLiteral("face=\"tahoma\">"));
  text.replace(QStringLiteral("\"clRed\""), QStringLiteral("\"#c00000\""));
  text.replace(QStringLiteral("\"clBlue\""), QStringLiteral("\"#0000c0\""));
  text.replace(QStringLiteral("\"clBlack\""), QStringLiteral("\"#000000\""));
  text.replace(QStringLiteral("\"clMenu\""), QStringLiteral("\"#202020\""));
  return text;
}

EditDelegate::EditDelegate(tBaza& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

// Only cells whose text starts with "<p " (captions, headers, title) are drawn as HTML on the
// button colour, centred vertically and clipped to the cell; all other cells are drawn as plain
// text.
void EditDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QString text = index.data().toString();
  if (!text.startsWith(QLatin1String("<p "))) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  painter->save();
  painter->fillRect(option.rect, option.palette.button());
  QTextDocument document;
  document.setDefaultFont(option.font);
  document.setHtml(DisplayHtml(text));
  document.setTextWidth(option.rect.width());
  const int top = option.rect.top() + std::max(0, (option.rect.height() - int(document.size().height())) / 2);
  painter->translate(option.rect.left(), top);
  painter->setClipRect(QRect(0, 0, option.rect.width(), option.rect.height()));
  document.drawContents(painter);
  painter->restore();
}

namespace {

// Property set on an editor once the user really changed its value; setModelData reads it for date
// and time editors.
constexpr const char* kChanged = "changedByUser";

void markChanged(QWidget* editor) { editor->setProperty(kChanged, true); }

// Property holding the date-time an editor was filled with by setEditorData.
constexpr const char* kFilled = "filledWith";

// Marks a date or time editor changed once its value differs from the one
// it was filled with (setEditorData); Return re-announces an unchanged
// value, which does not count.
void watchChanges(QDateTimeEdit* edit) {
  // The first fill in setEditorData happens before kFilled is set, so that change is not counted;
  // later changes count only when they differ from the filled value.
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, edit, [edit](const QDateTime& now) {
    const QVariant filled = edit->property(kFilled);
    if (filled.isValid() && filled.toDateTime() != now) markChanged(edit);
  });
}

// A line edit with a small button at its right.
class ButtonEdit : public QWidget {
 public:
  // A read-only line edit is used for binary and file cells: their value changes only through the
  // button.
  ButtonEdit(QWidget* parent, bool readOnly) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit = new QLineEdit(this);
    edit->setReadOnly(readOnly);
    button = new QToolButton(this);
    button->setText(QStringLiteral("..."));
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    // Focus given to the editor goes on to the line edit, so typing starts in it.
    setFocusProxy(edit);
  }
  QLineEdit* edit;
  QToolButton* button;
};

}  // namespace

QWidget* EditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  // Value column c holds instance c - 1; on a group row past the group's own instances the field
  // of instance 0 is taken instead, so the editor still matches the field's type.
  Field* field = FieldAtRow(model_, index.row(), std::max(0, index.column() - 1));
  if (field == nullptr && GroupAtRow(model_.grid, index.row()) >= 0) field = FieldAtRow(model_, index.row(), 0);
  // The callback runs before the editor is built; open_ keeps the editor so commitOpenEditor can
  // reach it later.
  if (onEditorOpened) onEditorOpened();
  open_ = makeEditor(field, parent, option, index);
  return open_;
}

QWidget* EditDelegate::makeEditor(Field* field, QWidget* parent, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  if (field == nullptr) return QStyledItemDelegate::createEditor(parent, option, index);
  const bool search = model_.mode == QLatin1String("select");
  const QString& type = field->type;
  // A field with a value list gets a combo box of its lines (split on CR LF or LF, empty lines
  // dropped) only while editing; the search form keeps plain text there.
  if (!search && !field->valueList.isEmpty()) {
    auto* box = new QComboBox(parent);
    box->addItems(field->valueList.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts));
    return box;
  }
  if (!search && type == QLatin1String("date")) {
    auto* edit = new QDateEdit(parent);
    edit->setDisplayFormat(QLatin1String(kDateFormat));
    edit->setCalendarPopup(true);
    watchChanges(edit);
    // Picking the date already shown is a choice too.
    connect(edit->calendarWidget(), &QCalendarWidget::clicked, edit, [edit] { markChanged(edit); });
    return edit;
  }
  if (!search && type == QLatin1String("time")) {
    auto* edit = new QTimeEdit(parent);
    edit->setDisplayFormat(QLatin1String(kTimeFormat));
    watchChanges(edit);
    return edit;
  }
  // Text fields get a line edit with a button in both modes; binary and file fields get a
  // read-only one while editing only. The button's callback gets the row and column the editor was
  // opened on.
  const bool bytes = type == QLatin1String("binary") || type == QLatin1String("file");
  if (type == QLatin1String("text") || (!search && bytes)) {
    auto* editor = new ButtonEdit(parent, bytes);
    const int row = index.row();
    const int column = index.column();
    connect(editor->button, &QToolButton::clicked, editor, [this, editor, row, column] {
      if (onEditButton) onEditButton(row, column, editor->edit);
    });
    return editor;
  }
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void EditDelegate::commitOpenEditor() {
  // The view hides an editor it closes (and deletes it later).
  QWidget* editor = open_;
  // Clearing open_ before the signals means a second call finds nothing to commit.
  if (editor == nullptr || editor->isHidden()) return;
  open_ = nullptr;
  emit commitData(editor);
  emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool EditDelegate::eventFilter(QObject* object, QEvent* event) {
  // Typing into a date or time editor, or stepping it, changes its value
  // even when the value typed is the one shown.
  if (event->type() == QEvent::KeyPress) {
    if (auto* edit = qobject_cast<QDateTimeEdit*>(object)) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool steps = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
                         key->key() == Qt::Key_PageDown;
      // Only the stepping keys or a printable character count; other keys such as Tab or Escape
      // leave the editor unmarked.
      if (steps || (!key->text().isEmpty() && key->text()[0].isPrint())) markChanged(edit);
    }
  }
  return QStyledItemDelegate::eventFilter(object, event);
}

void EditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString text = index.data().toString();
  editor->setProperty("before", text);
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    // A text not in the list (findText gives -1) selects the first entry.
    box->setCurrentIndex(std::max(0, box->findText(text)));
  } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
    const QDate value = QDate::fromString(text, QLatin1String(kDateFormat));
    // An empty or unreadable date shows today; the filled value is stored afterwards so
    // watchChanges can tell later changes apart.
    date->setDate(value.isValid() ? value : QDate::currentDate());
    date->setProperty(kFilled, date->dateTime());
  } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
    // A seven-character time such as "9:05:00" gets a leading zero, "09:05:00", to match hh:mm:ss;
    // an unreadable time shows 00:00:00.
    const QTime value = QTime::fromString(text.size() == 7 ? QLatin1Char('0') + text : text, QLatin1String(kTimeFormat));
    time->setTime(value.isValid() ? value : QTime(0, 0));
    time->setProperty(kFilled, time->dateTime());
  } else if (auto* button = dynamic_cast<ButtonEdit*>(editor)) {
    button->edit->setText(text);
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void EditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  // A date or time editor never marked by watchChanges, the calendar click or eventFilter leaves
  // the cell untouched.
  if (qobject_cast<QDateTimeEdit*>(editor) != nullptr && !editor->property(kChanged).toBool()) return;
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    model->setData(index, box->currentText());
  } else if (auto* date = qobject_cast<QDateEdit*>(editor)) {
    model->setData(index, date->date().toString(QLatin1String(kDateFormat)));
  } else if (auto* time = qobject_cast<QTimeEdit*>(editor)) {
    model->setData(index, time->time().toString(QLatin1String(kTimeFormat)));
  } else if (auto* button = dynamic_cast<ButtonEdit*>(editor)) {
    model->setData(index, button->edit->text());
  } else {
    QStyledItemDelegate::setModelData(editor, model, index);
  }
}
