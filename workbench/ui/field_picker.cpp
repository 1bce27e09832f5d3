// FieldPicker: the drop-down document tree that picks a column's field.
#include "ui/field_picker.h"

#include <QKeyEvent>
#include <QTableWidgetItem>
#include <QTreeWidgetItemIterator>

#include "ui/structure_trees.h"

QTableWidgetItem* FieldCaptionCell(const tVorldata* node) {
  // A null node gives an empty caption, but the cell is still styled and read-only like any other
  // caption cell.
  auto* item = new QTableWidgetItem(node == nullptr ? QString() : node->caption);
  item->setBackground(QColor(0xfd, 0xf3, 0xc8));
  QFont font = item->font();
  font.setBold(true);
  item->setFont(font);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

FieldPicker::FieldPicker(QWidget* parent) : QTreeWidget(parent) {
  // As a popup the tree closes when the user clicks outside it, which goes through hideEvent and
  // applies the current node.
  setWindowFlags(Qt::Popup);
  setHeaderHidden(true);
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    pick(item);
    hide();
  });
  // While open, moving the current node with the keys applies it at once; open_ keeps the reset in
  // openOver from emitting picks.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (open_) pick(item);
  });
}

void FieldPicker::load(const tBazaLight& model) {
  BuildStructureTree(this, model);
  expandAll();
}

void FieldPicker::openOver(const QRect& cell, int slot) {
  slot_ = slot;
  // open_ stays false while the selection is reset, so clearing the current item emits no pick
  // that would clear the column.
  open_ = false;
  setCurrentItem(nullptr);
  clearSelection();
  // For example, a cell 120 wide gives a tree 260 wide; the height is always 300, and the tree
  // sits at the cell's top-left corner.
  const int width = std::max(cell.width(), 260);
  setGeometry(cell.left(), cell.top(), width, 300);
  show();
  setFocus();
  open_ = true;
}

QTreeWidgetItem* FieldPicker::nodeWithCaption(const QString& caption) const {
  // When several nodes share the caption, the first one Qt's search returns is given.
  const QList<QTreeWidgetItem*> found = findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

QTreeWidgetItem* FieldPicker::nodeAt(int position) const {
  if (position < 0) return nullptr;
  QTreeWidgetItemIterator it(const_cast<FieldPicker*>(this));
  // Counts every node, field or not, in the iterator's tree order, which is the same order
  // positionOf counts in.
  for (int i = 0; *it != nullptr; ++it, ++i) {
    if (i == position) return *it;
  }
  return nullptr;
}

int FieldPicker::positionOf(const tVorldata& field) const {
  QTreeWidgetItemIterator it(const_cast<FieldPicker*>(this));
  for (int i = 0; *it != nullptr; ++it, ++i) {
    const auto* node = dynamic_cast<const VorlTreeItem*>(*it);
    // A skipped non-field node still advances i through the loop increment, so positions agree
    // with nodeAt.
    if (node == nullptr) continue;
    const tVorldata& record = node->record();
    // A node matches only on kind, group number, number and name together; the first match in tree
    // order wins.
    if (record.kind == field.kind && record.groupNumber == field.groupNumber && record.number == field.number &&
        record.name == field.name) {
      return i;
    }
  }
  return -1;
}

void FieldPicker::pick(QTreeWidgetItem* item) {
  const auto* node = dynamic_cast<VorlTreeItem*>(item);
  emit picked(slot_, node == nullptr ? nullptr : &node->record());
}

void FieldPicker::keyPressEvent(QKeyEvent* event) {
  // Enter with no current node picks nullptr and so clears the column.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    pick(currentItem());
    hide();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void FieldPicker::hideEvent(QHideEvent* event) {
  // Leaving the drop-down applies the node then current, once.
  if (open_) {
    // Cleared before picking, so a second hide does not apply the node again.
    open_ = false;
    if (currentItem() != nullptr) pick(currentItem());
  }
  QTreeWidget::hideEvent(event);
}
