// FieldPicker: the drop-down tree an import window opens over a cell to
// choose the field a column (or row) fills. It holds the document tree of
// the import's own model, fully expanded; a click or Enter on a node picks
// it and closes the drop-down, and leaving the drop-down picks the node
// then current. Only "field" nodes are fields: any other node, or none,
// is reported as nullptr, which clears the column.
#pragma once

#include <QTreeWidget>

#include "model/tvorldata.h"

class tBazaLight;

class QTableWidgetItem;

// A grid cell showing the caption of the field a column (or row) fills,
// set apart from the data; empty for nullptr.
QTableWidgetItem* FieldCaptionCell(const tVorldata* node);

class FieldPicker : public QTreeWidget {
  Q_OBJECT
 public:
  explicit FieldPicker(QWidget* parent);

  // Fills the tree with the document tree of `model`.
  void load(const tBazaLight& model);
  // Opens over `cell` (global coordinates; the tree is at least as wide
  // as the cell) for column `slot`, with nothing selected.
  void openOver(const QRect& cell, int slot);
  int slot() const { return slot_; }
  // The node the tree shows with `caption`, or nullptr (tests, templates).
  QTreeWidgetItem* nodeWithCaption(const QString& caption) const;
  // Templates name a node by its place among all nodes in tree order
  // (from 0): the node at `position` (nullptr past the end), and the place
  // of the node standing for the same field as `field` (-1 when none).
  QTreeWidgetItem* nodeAt(int position) const;
  int positionOf(const tVorldata& field) const;

 signals:
  // `node` is the picked "field" node, or nullptr when the pick clears.
  void picked(int slot, const tVorldata* node);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void pick(QTreeWidgetItem* item);
  int slot_ = -1;
  bool open_ = false;
};
