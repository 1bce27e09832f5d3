// FieldPicker: the drop-down document tree that picks a column's field.
#include "ui/field_picker.h"

#include <QKeyEvent>

#include "ui/structure_trees.h"

FieldPicker::FieldPicker(QWidget* parent) : QTreeWidget(parent) {
  setWindowFlags(Qt::Popup);
  setHeaderHidden(true);
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    pick(item);
    hide();
  });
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
  open_ = false;
  setCurrentItem(nullptr);
  clearSelection();
  const int width = std::max(cell.width(), 260);
  setGeometry(cell.left(), cell.top(), width, 300);
  show();
  setFocus();
  open_ = true;
}

QTreeWidgetItem* FieldPicker::nodeWithCaption(const QString& caption) const {
  const QList<QTreeWidgetItem*> found = findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.front();
}

void FieldPicker::pick(QTreeWidgetItem* item) {
  const auto* node = dynamic_cast<VorlTreeItem*>(item);
  emit picked(slot_, node == nullptr ? nullptr : &node->record());
}

void FieldPicker::keyPressEvent(QKeyEvent* event) {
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
    open_ = false;
    if (currentItem() != nullptr) pick(currentItem());
  }
  QTreeWidget::hideEvent(event);
}
