// Tables the workbench tests and the screenshot tool create on a fresh
// server: a table with indexed and unindexed fields and a group, a small
// table without groups, and a table of goods with numbers and dates. Texts are UTF-8 here; requests carry them as CP1251.
#pragma once

#include <QString>

namespace sample {

// "create table books ..." and "create table notes ...".
QString booksDefinition();
QString notesDefinition();
// Two documents for the books table.
QString booksDocuments();
// "create table goods ...": a long caption, a double, an int64 and a date
// field; and three documents whose names hold the word "мыло".
QString goodsDefinition();
QString goodsDocuments();

}  // namespace sample
