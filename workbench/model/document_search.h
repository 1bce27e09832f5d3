// Searching a table and reading one found document into the model: running
// a "select" and reading its count and document numbers, and reading a
// document's fields, group instances, binary values and files.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class tBazaLight;

// "#" + length + "#" + value + "#" (the length counts CP1251 bytes, one per
// character).
QString QuotedValue(const QString& value);

// Runs a "select" on the model's connection and fills the found list
// (position 0). Interactive: a refusal shows "Некорректный запрос" and the
// server's text (with the captions), a request without an answer nothing
// more than the request client said; a count above 0 is confirmed by the
// user (No gives false with nothing found), none found shows "Нет таких
// документов!". Gives false when the answer is not a count and numbers.
bool RunSearch(tBazaLight& model, const QString& request, bool interactive = false);

// "get document N from table T;" into the model's values: top-level fields,
// one instance per group occurrence, binary bytes and files. Gives false
// without "OK" (interactive: shows "Некорректный запрос"); then `refusal`,
// when given, gets the answer as text (the server's refusal, or the request
// client's own text for a lost server).
bool ReadDocument(tBazaLight& model, uint32_t number, bool interactive = false, QString* refusal = nullptr);

// The literal of a "file" value: "File-Path: .\" + name + CR LF CR LF +
// bytes, and its parts back.
std::string FileLiteral(const QString& fileName, const std::string& bytes);
bool SplitFileLiteral(const std::string& literal, QString& fileName, std::string& bytes);
