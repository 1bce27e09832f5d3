// Running a "select" and reading a found document into the model.
#include "model/document_search.h"

#include <QStringList>

#include "model/answer_status.h"
#include "model/exec_request.h"
#include "model/table_list.h"
#include "model/text_tokens.h"
#include "model/user_messages.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

using wbtexts::t;

// The length is the QString's character count; it matches the CP1251 byte count only because
// CP1251 uses one byte per character.
QString QuotedValue(const QString& value) {
  return QLatin1Char('#') + QString::number(value.size()) + QLatin1Char('#') + value + QLatin1Char('#');
}

bool RunSearch(tBazaLight& model, const QString& request, bool interactive) {
  // Cleared before anything is sent, so every false result leaves an empty found list.
  model.found.clear();
  model.position = 0;
  std::string bytes;
  // A request that CP1251 cannot hold gives false without any message.
  if (!wire::toCp1251(request, bytes)) return false;
  std::string text;
  ExecRequestBytes(model.server(), bytes, text);
  auto bad = [interactive] {
    if (interactive) messages::show(t(wbtexts::kBadQuery));
    return false;
  };
  // A request that got no answer has been reported; a refusal says what
  // the server found.
  if (FailureReported(wire::fromCp1251(text))) return false;
  if (answer::failed(std::string_view(text))) {
    if (interactive) {
      messages::show(t(wbtexts::kBadQuery) + QStringLiteral("\r\n") + ServerMessageText(&model, wire::fromCp1251(text)));
    }
    return false;
  }
  if (!answer::ok(std::string_view(text))) return bad();
  // The count is the text from kOutputStart up to the first CR.
  const size_t lineEnd = text.find('\r', answer::kOutputStart);
  // A missing CR or an empty count both count as a bad answer.
  if (lineEnd == std::string::npos || lineEnd == size_t(answer::kOutputStart)) return bad();
  uint64_t count = 0;
  for (size_t i = answer::kOutputStart; i < lineEnd; ++i) {
    if (text[i] < '0' || text[i] > '9') return bad();
    count = count * 10 + uint64_t(text[i] - '0');
    // Checked after each digit, so the count never exceeds 32 bits and `count * 4` below cannot
    // overflow.
    if (count > 0xFFFFFFFFull) return bad();
  }
  // The numbers start after the CR LF of the count line, four bytes each.
  const size_t first = lineEnd + 2;
  if (text.size() < first + count * 4) return bad();
  if (interactive && count > 0 &&
      !messages::askYesNo(t(wbtexts::kFoundAsk) + QString::number(count) + QStringLiteral("\r\n") +
                          t(wbtexts::kFoundShow))) {
    return false;
  }
  model.found.reserve(size_t(count));
  for (uint64_t k = 0; k < count; ++k) {
    // Each number is little-endian: the bytes 01 02 00 00 give 513.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + first + k * 4);
    model.found.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
  if (interactive && count == 0) messages::show(t(wbtexts::kNothingFound));
  return true;
}

// The result of the name's conversion is not checked; whatever bytes it produced are used.
std::string FileLiteral(const QString& fileName, const std::string& bytes) {
  std::string name;
  wire::toCp1251(fileName, name);
  return "File-Path: .\\" + name + "\r\n\r\n" + bytes;
}

bool SplitFileLiteral(const std::string& literal, QString& fileName, std::string& bytes) {
  fileName.clear();
  bytes.clear();
  // Thirteen bytes are the length of "File-Path: .\"; a literal under 15 bytes is rejected, with
  // both outputs left empty.
  if (literal.size() < 15) return false;
  // The name runs from the end of that prefix to the next CR, or to the end of the literal when no
  // CR follows.
  const size_t cr = literal.find('\r', 13);
  fileName = wire::fromCp1251(std::string_view(literal).substr(13, cr == std::string::npos ? std::string::npos : cr - 13));
  // The bytes start after the first blank line; without one, bytes stay empty and the result is
  // still true.
  const size_t body = literal.find("\r\n\r\n");
  if (body != std::string::npos) bytes = literal.substr(body + 4);
  return true;
}

namespace {

void clearValue(Field& field) {
  field.value.clear();
  field.binary.clear();
  field.fileBytes.clear();
  field.fileName.clear();
}

// A literal's bytes: the answer is read as Latin-1, one character per byte.
void storeLiteral(Field& field, const QString& latin1) {
  // toLatin1 reverses the fromLatin1 in ReadDocument, giving back the answer's original bytes,
  // binary ones included.
  const QByteArray raw = latin1.toLatin1();
  const std::string bytes(raw.constData(), size_t(raw.size()));
  if (field.type == QLatin1String("binary")) {
    field.binary = bytes;
  } else if (field.type == QLatin1String("file")) {
    SplitFileLiteral(bytes, field.fileName, field.fileBytes);
  } else {
    field.value = wire::fromCp1251(bytes);
  }
}

Field* findField(std::vector<Field>& fields, const QString& name) {
  for (Field& field : fields) {
    // Field names match case-insensitively, as group names do in findGroup.
    if (field.name.compare(name, Qt::CaseInsensitive) == 0) return &field;
  }
  return nullptr;
}

GroupSlot* findGroup(tBazaLight& model, const QString& name) {
  for (GroupSlot& slot : model.groups) {
    if (slot.definition().name.compare(name, Qt::CaseInsensitive) == 0) return &slot;
  }
  return nullptr;
}

}  // namespace

bool ReadDocument(tBazaLight& model, uint32_t number, bool interactive, QString* refusal) {
  std::string bytes;
  ExecRequestBytes(model.server(),
                   "get document " + std::to_string(number) + " from table " + model.tableName.toStdString() + ";",
                   bytes);
  // The refusal text is converted from CP1251, which also covers the request client's own message
  // for a lost server.
  if (!answer::ok(std::string_view(bytes))) {
    if (interactive && !FailureReported(wire::fromCp1251(bytes))) messages::show(t(wbtexts::kBadQuery));
    if (refusal != nullptr) *refusal = wire::fromCp1251(bytes);
    return false;
  }
  // The answer is read as Latin-1 so that each byte becomes one character and binary literals
  // survive tokenizing.
  const QString text = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  // Every value is cleared first, so a field the answer omits ends up empty rather than keeping
  // the previous document's value.
  for (Field& field : model.fields) clearValue(field);
  for (GroupSlot& slot : model.groups) {
    slot.instances.resize(1);
    for (Field& field : slot.instances[0].fields) clearValue(field);
  }
  // Counts how many times each group, by slot index, has appeared in the answer so far.
  std::vector<int> occurrences(model.groups.size(), 0);
  const std::vector<TextToken> tokens = TokenizeText(text, answer::kOutputStart);
  Group* group = nullptr;  // the instance being read, inside a group block
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TextToken& token = tokens[i];
    if (token.kind == TextToken::name && token.text == QLatin1String("group") && i + 1 < tokens.size()) {
      GroupSlot* slot = findGroup(model, tokens[i + 1].text);
      group = nullptr;
      if (slot != nullptr) {
        // The pointer difference gives the slot's index in model.groups.
        int& n = occurrences[size_t(slot - model.groups.data())];
        // Occurrence n is read into instance n; while n stays below kMaxInstances, a missing
        // instance is appended as a copy of instance 0 with its values cleared.
        if (n >= int(slot->instances.size()) && n < GroupSlot::kMaxInstances) {
          Group copy = slot->instances[0];
          for (Field& field : copy.fields) clearValue(field);
          slot->instances.push_back(std::move(copy));
        }
        if (n < int(slot->instances.size())) group = &slot->instances[size_t(n)];
        ++n;
      }
      // Skips the group's name token.
      ++i;
    } else if (token.kind == TextToken::punct && token.text == QLatin1String("}")) {
      // A closing brace ends the group block, so the following fields are top-level fields again.
      group = nullptr;
    } else if (token.kind == TextToken::name && token.text == QLatin1String("field") && i + 3 < tokens.size()) {
      Field* field = findField(group ? group->fields : model.fields, tokens[i + 1].text);
      // The value sits three tokens after "field" (name, "=", literal); a field name that is not
      // found is skipped without error.
      if (field != nullptr && tokens[i + 3].kind == TextToken::literal) storeLiteral(*field, tokens[i + 3].text);
      i += 3;
    }
  }
  for (size_t g = 0; g < model.groups.size(); ++g) {
    // A group absent from the document keeps its definition in instance 0.
    model.groups[g].present = occurrences[g] > 0;
    if (occurrences[g] == 0) continue;
    // Cuts each present group down to the number of occurrences read, at most kMaxInstances.
    model.groups[g].instances.resize(size_t(std::min(occurrences[g], GroupSlot::kMaxInstances)));
  }
  return true;
}
