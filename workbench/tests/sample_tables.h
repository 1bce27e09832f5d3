// Tables the workbench tests and the screenshot tool create on a fresh
// server: a table with indexed and unindexed fields and a group, and a small
// table without groups. Texts are UTF-8 here; requests carry them as CP1251.
#pragma once

#include <QString>

namespace sample {

// "create table books ..." and "create table notes ...".
QString booksDefinition();
QString notesDefinition();
// Two documents for the books table.
QString booksDocuments();

}  // namespace sample
