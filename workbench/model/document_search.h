// Searching a table and reading one found document into the model: the
// request texts and answer readers the model needs for itself (the view
// settings) and that the search and editing pages build upon.
#pragma once

#include <QString>
#include <cstdint>

class tBazaLight;

// "#" + length + "#" + value + "#".
QString QuotedValue(const QString& value);

// "select from TABLE where COND and ...;" for the top-level fields that have
// a value and an index: name.index=literal.
QString BuildSimpleSelect(const tBazaLight& model);

// Runs a "select" on the model's connection; fills the found list (position
// 0). Gives false when the answer is not a count and numbers.
bool RunSearch(tBazaLight& model, const QString& request);

// "get document N from table T;" into the model's values: top-level fields,
// and one instance per group occurrence. Gives false without "OK".
bool ReadDocument(tBazaLight& model, uint32_t number);
