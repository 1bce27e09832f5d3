// The search form's cell language and the "select" request built from the
// search model: one cell typed next to a field caption becomes conditions on
// that field's search index (operators, and/or, quotes, parentheses, prefix
// "*" and ranges "a-b"), and the conditions of all filled cells are joined
// into one request.
#pragma once

#include <QString>

class tBazaLight;

// Conditions on `name` for what the user typed into one cell. Every result
// that does not start with "(" begins with " " + name.
QString CellCondition(const QString& cell, const QString& name);

// "select from TABLE where COND and COND;" for every field (top-level, then
// the first instance of every group) that has a value and a search index.
QString BuildSelect(const tBazaLight& model);

// The choice of versions: 0 current documents only, 1 including replaced
// ones ("including updated "), 2 replaced ones only ("only updated "),
// inserted after "select ".
QString WithVersionFilter(const QString& select, int choice);
