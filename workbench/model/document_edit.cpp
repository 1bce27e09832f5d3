// The add, replacing and deletion texts of a document and the requests that send them.
#include "model/document_edit.h"

#include "model/answer_status.h"
#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/settings_files.h"
#include "model/text_tokens.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

namespace {

// Wraps bytes as "#" + byte count + "#" + bytes + "#"; for example "abc" becomes "#3#abc#".
std::string quoted(const std::string& bytes) { return "#" + std::to_string(bytes.size()) + "#" + bytes + "#"; }

// The value as it is sent: time padded, double with a decimal point.
QString sentValue(const Field& field) {
  // Surrounding blanks are dropped, and a value that is then empty is given back empty, which
  // fieldLine sends as null.
  QString value = field.value.trimmed();
  if (value.isEmpty()) return value;
  // A seven-character time gets a leading zero, so "9:05:00" is sent as "09:05:00".
  if (field.type == QLatin1String("time") && value.size() == 7) value.prepend(QLatin1Char('0'));
  if (field.type == QLatin1String("double")) {
    // Only the first comma becomes a point, so "3,5" is sent as "3.5"; a value with no point after
    // that gets ".0", so "12" is sent as "12.0".
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    if (comma >= 0) value[comma] = QLatin1Char('.');
    if (!value.contains(QLatin1Char('.'))) value += QStringLiteral(".0");
  }
  return value;
}

// One "field NAME = ...;" line; false when the value is not CP1251.
bool fieldLine(const Field& field, const std::string& indent, bool inGroup, std::string& out, QString* bad) {
  const std::string head = indent + "field " + field.name.toStdString() + " = ";
  // Binary and file values bypass sentValue and CP1251 conversion: their bytes are quoted as they
  // are, and a file with no bytes is sent as null.
  if (field.type == QLatin1String("binary")) {
    out += head + quoted(field.binary) + ";\r\n";
    return true;
  }
  if (field.type == QLatin1String("file")) {
    out += head + (field.fileBytes.empty() ? std::string("null") : quoted(FileLiteral(field.fileName, field.fileBytes))) +
           ";\r\n";
    return true;
  }
  const QString value = sentValue(field);
  // Inside a group, the date "01.01.1900" is written as null, as is any empty value.
  if (value.isEmpty() || (inGroup && field.type == QLatin1String("date") && value == QLatin1String("01.01.1900"))) {
    out += head + "null;\r\n";
    return true;
  }
  std::string bytes;
  // On failure `out` keeps the lines written so far, and `bad` receives the characters CP1251
  // cannot hold.
  if (!wire::toCp1251(value, bytes, bad)) return false;
  out += head + quoted(bytes) + ";\r\n";
  return true;
}

// An instance counts as filled when any field has non-blank text, binary bytes or file bytes.
bool hasValue(const Group& instance) {
  for (const Field& field : instance.fields) {
    if (!field.value.trimmed().isEmpty() || !field.binary.empty() || !field.fileBytes.empty()) return true;
  }
  return false;
}

}  // namespace

bool BuildAddDocument(const tBazaLight& model, std::string& text, QString* bad) {
  // Assigning here discards whatever `text` held; when a field fails, the caller gets false and a
  // partial text.
  text = "add document {\r\n";
  for (const Field& field : model.fields) {
    if (!fieldLine(field, "   ", false, text, bad)) return false;
  }
  for (const GroupSlot& slot : model.groups) {
    // A group the document did not have is written once something is typed into it.
    if (!slot.present && slot.instances.size() == 1 && !hasValue(slot.instances[0])) continue;
    // Each instance becomes its own "group NAME { ... };" block, in slot order, with six-space
    // field indentation.
    for (const Group& instance : slot.instances) {
      text += "   group " + instance.name.toStdString() + " {\r\n";
      for (const Field& field : instance.fields) {
        if (!fieldLine(field, "      ", true, text, bad)) return false;
      }
      text += "   };\r\n";
    }
  }
  text += "} to table " + model.tableName.toStdString() + ";";
  return true;
}

QString DeletionText(const tBazaLight& model, uint32_t number) {
  QString text = QStringLiteral("add document {        ");
  // Only top-level fields are listed, each as null, and no group blocks are written.
  for (const Field& field : model.fields) text += QStringLiteral("\r\n   field ") + field.name + QStringLiteral(" = null;");
  return text + QStringLiteral("\r\n} to table ") + model.tableName + QStringLiteral(" replacing ") +
         QString::number(number) + QLatin1Char(';');
}

QString ReadCreator(tBazaLight& model, uint32_t number) {
  QString text;
  // The request's status is not checked; answer::ok on the answer text decides instead.
  ExecRequest(model.server(),
              QStringLiteral("get document ") + QString::number(number) + QStringLiteral(" from table ") +
                  model.tableName + QStringLiteral(" meta;"),
              text);
  if (!answer::ok(text)) return QString();
  const qsizetype at = text.indexOf(QStringLiteral("usercreated"));
  if (at < 0) return QString();
  // Tokenizing starts at "usercreated", and the first literal found after that word is taken as
  // the creator.
  for (const TextToken& token : TokenizeText(text, int(at))) {
    if (token.kind == TextToken::literal) return token.text;
  }
  return QString();
}

QString OpenToEditName() {
  return settingsfiles::openToEditName(wbtexts::t(wbtexts::kOpenToEdit));
}

bool MayChangeDocument(bool creatorOnly, const QString& user, bool admin, const QString& creator) {
  // A change is allowed when the table is not creator-only, when the user created the document,
  // for an admin, or when the creator is the open-to-edit name.
  return !creatorOnly || creator == user || admin || creator == OpenToEditName();
}

int64_t NewVersionNumber(const QString& answer) {
  const qsizetype at = answer.indexOf(QStringLiteral("document"));
  if (at < 0) return -1;
  int64_t number = 0;
  // Nine places past the start of "document" skip the word's eight letters and one more character,
  // so "document 12345" yields 12345.
  qsizetype i = at + 9;
  const qsizetype start = i;
  while (i < answer.size() && answer[i].isDigit() && number <= 0xFFFFFFFFll) number = number * 10 + answer[i++].digitValue();
  return i == start || number > 0xFFFFFFFFll ? -1 : number;
}

namespace {

void toDefault(Field& field) {
  // Fields marked `keep` hold their current text, but binary and file contents are cleared for
  // every field.
  if (!field.keep) field.value = field.defaultValue;
  field.binary.clear();
  field.fileBytes.clear();
  field.fileName.clear();
}

}  // namespace

void ClearDocument(tBazaLight& model) {
  for (Field& field : model.fields) toDefault(field);
  for (GroupSlot& slot : model.groups) {
    // Extra instances are dropped, and every group is marked present, so BuildAddDocument writes
    // each group's one instance even when it is empty.
    slot.instances.resize(1);
    slot.present = true;
    for (Field& field : slot.instances[0].fields) toDefault(field);
  }
}

std::string ReplacementText(std::string addText, uint32_t number) {
  // Trailing spaces, CR and LF go first, then a single ";", so "...} to table T;\r\n" with number
  // 7 becomes "...} to table T replacing 7;".
  while (!addText.empty() && (addText.back() == ' ' || addText.back() == '\r' || addText.back() == '\n')) {
    addText.pop_back();
  }
  if (!addText.empty() && addText.back() == ';') addText.pop_back();
  return addText + " replacing " + std::to_string(number) + ";";
}

bool AddDocument(tBazaLight& model, const std::string& addText, QString& answerText) {
  std::string bytes;
  ExecRequestBytes(model.server(), addText, bytes);
  answerText = wire::fromCp1251(bytes);
  // Success means only that answer::failed did not report the answer.
  return !answer::failed(answerText);
}

bool ReplaceDocument(tBazaLight& model, std::string addText, uint32_t number, QString& answerText, int64_t& fresh) {
  // Set first so that a refusal leaves `fresh` at -1.
  fresh = -1;
  if (!AddDocument(model, ReplacementText(std::move(addText), number), answerText)) return false;
  fresh = NewVersionNumber(answerText);
  return true;
}

bool DeleteDocument(tBazaLight& model, uint32_t number, QString& answerText) {
  ExecRequest(model.server(), DeletionText(model, number), answerText);
  return !answer::failed(answerText);
}

bool DeleteDocuments(tBazaLight& model, const std::vector<uint32_t>& numbers, size_t from) {
  if (from >= numbers.size()) return true;
  QString rest;
  // All deletion texts are joined with CR LF and sent as one request, so a single answer covers
  // the whole range.
  for (size_t i = from; i < numbers.size(); ++i) rest += DeletionText(model, numbers[i]) + QStringLiteral("\r\n");
  QString answerText;
  ExecRequest(model.server(), rest, answerText);
  return !answer::failed(answerText);
}
