// Writing the edit model back to the server: the "add document" text of the
// current values with the rules of every field type, the deletion text (a
// version with every field null), the creator of a document and the
// creator-only rule, and emptying the model for a new document.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

class tBazaLight;

// "add document {...} to table T;" as CP1251 bytes. Gives false, with the
// characters CP1251 cannot hold in `bad`, when a value cannot be sent.
bool BuildAddDocument(const tBazaLight& model, std::string& text, QString* bad = nullptr);

// The text that replaces document `number` by a version whose top-level
// fields are all null.
QString DeletionText(const tBazaLight& model, uint32_t number);

// The user who created document `number` ("get document N from table T
// meta;"); empty when the request fails.
QString ReadCreator(tBazaLight& model, uint32_t number);

// The creator name that lets anyone change a document of a creator-only
// table (setting "edit/opentoedit", "openToEdit" by default).
QString OpenToEditName();

// True when `user` may change a document created by `creator`.
bool MayChangeDocument(bool creatorOnly, const QString& user, bool admin, const QString& creator);

// The number of the new version in an add answer (the decimal number 9
// characters after "document"); -1 when there is none.
int64_t NewVersionNumber(const QString& answer);

// Turns an "add document" text into one that replaces document `number`
// ("... to table T replacing N;"); trailing blanks and the ";" go first.
std::string ReplacementText(std::string addText, uint32_t number);

// Sends an add text (CP1251 bytes, from `BuildAddDocument`) as a new
// document; gives false with the answer in `answerText` when refused.
bool AddDocument(tBazaLight& model, const std::string& addText, QString& answerText);

// Sends an add text as the new version of document `number`; `fresh` gets
// the new version's number (-1 when the answer names none). Gives false
// with the answer in `answerText` when refused.
bool ReplaceDocument(tBazaLight& model, std::string addText, uint32_t number, QString& answerText, int64_t& fresh);

// Deletes document `number` (its all-null version, `DeletionText`); gives
// false with the answer in `answerText` when the server refuses.
bool DeleteDocument(tBazaLight& model, uint32_t number, QString& answerText);

// Deletes the documents `numbers[from..]` in one request; gives false when
// the answer reports an error.
bool DeleteDocuments(tBazaLight& model, const std::vector<uint32_t>& numbers, size_t from);

// Empties the model for a new document: defaults for the fields not kept,
// no bytes or file names, one instance per group.
void ClearDocument(tBazaLight& model);
