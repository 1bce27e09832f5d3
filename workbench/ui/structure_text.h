// A design (`DesignNode`) read from a tree of `VorlTreeItem` nodes (the
// design wizard's tree or the main window's document tree), and writing a
// definition text to a file ("Сохранить описание структуры базы в файл",
// "Сохранить скрипт").
#pragma once

#include <QString>

#include "model/table_design.h"

class QTreeWidgetItem;

// The design below `root` (its records, in tree order); an empty design
// (no kind) when `root` is not a tree node.
DesignNode DesignOfTree(const QTreeWidgetItem* root);
// Writes the text in CP1251; shows a message on failure.
bool WriteStructureFile(const QString& file, const QString& text);
