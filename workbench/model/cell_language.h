// The search form's cell language and the "select" request built from the
// search model: one cell typed next to a field caption becomes conditions on
// that field's search index (operators, and/or, quotes, parentheses, prefix
// "*" and ranges "a-b"), and the conditions of all filled cells are joined
// into one request.
#pragma once

#include <QString>
#include <vector>

class tBazaLight;

// One value a cell compares with; `prefix` for a term ending in "*".
struct CellTerm {
  QString value;
  bool prefix = false;
};

// Conditions on `name` for what the user typed into one cell. Every result
// that does not start with "(" begins with " " + name.
QString CellCondition(const QString& cell, const QString& name);

// The values of the terms of one cell (both bounds of a range), as the
// conditions carry them.
std::vector<CellTerm> CellTerms(const QString& cell);

// Checks the values typed for the typed fields (int64, double, date, time,
// datetime) against the rules the server applies to them, before anything
// is sent: the message naming the first field (by its caption) whose value
// does not fit, and why; empty when every value fits.
QString CheckSearchValues(const tBazaLight& model);

// "select from TABLE where COND and COND;" for every field (top-level, then
// the first instance of every group) that has a value and a search index.
QString BuildSelect(const tBazaLight& model);

// The choice of versions: 0 current documents only, 1 including replaced
// ones ("including updated "), 2 replaced ones only ("only updated "),
// inserted after "select ".
QString WithVersionFilter(const QString& select, int choice);
