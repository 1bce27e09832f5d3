// The definition text of a table generated from its document tree, and
// writing it to a file as one line ("Сохранить описание структуры базы в файл").
#pragma once

#include <QString>

class QTreeWidgetItem;

// "table NAME alias #n#ALIAS# { ... };" from the root of a document tree.
QString StructureTextFromTree(const QTreeWidgetItem* root);
// Writes the text as one line in CP1251; shows a message on failure.
bool WriteStructureFile(const QString& file, const QString& text);
