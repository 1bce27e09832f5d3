// Reading a table's structure text into the model: the table's alias, its
// fields with their types, modifiers and indexes, and its groups.
#include <QRegularExpression>

#include "model/exec_request.h"
#include "model/text_tokens.h"
#include "model/vorl_model.h"

namespace {

// StructureReader walks one token vector with a single cursor `pos_` and appends what it reads
// into the model it was given. Each step advances `pos_` past what it consumed and returns false
// at the first token that does not fit. Fields and groups already pushed into the model stay there
// after a failure.
class StructureReader {
 public:
  StructureReader(tBazaLight& model, std::vector<TextToken> tokens) : m_(model), t_(std::move(tokens)) {}

  bool read() {
    // The table head: "table" NAME "alias" literal "{".
    while (pos_ < t_.size() && !(isName("table") && at(1, TextToken::name) && at(2, TextToken::name) &&
                                 at(3, TextToken::literal))) {
      ++pos_;
    }
    if (pos_ >= t_.size()) return false;
    // A table name already set by LoadStructure is kept; the name in the text is used only when
    // the model has none.
    if (m_.tableName.isEmpty()) m_.tableName = t_[pos_ + 1].text;
    m_.alias = t_[pos_ + 3].text;
    pos_ += 4;
    if (!isPunct("{")) return false;
    ++pos_;
    // Fields and groups may come in any order. Any other token, the closing "}" included, ends the
    // body, and read() still succeeds.
    while (pos_ < t_.size()) {
      if (isName("field")) {
        // A field past kMaxFields fails the whole read rather than being dropped.
        if (int(m_.fields.size()) >= tBazaLight::kMaxFields) return false;
        Field field;
        if (!readField(field, m_.tableName + QLatin1Char('.'))) return false;
        m_.fields.push_back(std::move(field));
      } else if (isName("group")) {
        if (!readGroup()) return false;
      } else {
        break;
      }
    }
    return true;
  }

 private:
  // Lookahead past the last token reads as false instead of indexing out of range, so every
  // pattern test below is bounds-checked.
  bool at(size_t ahead, TextToken::Kind kind) const {
    return pos_ + ahead < t_.size() && t_[pos_ + ahead].kind == kind;
  }
  // Keywords match without regard to case, so "FIELD" and "Field" both start a field.
  bool isName(const char* word) const {
    return at(0, TextToken::name) && t_[pos_].text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
  }
  bool isPunct(const char* c) const { return at(0, TextToken::punct) && t_[pos_].text == QLatin1String(c); }
  // Skips one punctuation character when it stands here.
  void skip(const char* c) {
    if (isPunct(c)) ++pos_;
  }

  // field NAME alias LIT : TYPE [modifiers] { index* } ;
  bool readField(Field& field, const QString& prefix) {
    // Same layout as the table head: +1 the field name, +2 the word "alias" (not checked), +3 the
    // caption literal.
    if (!(at(1, TextToken::name) && at(3, TextToken::literal))) return false;
    field.name = t_[pos_ + 1].text.trimmed();
    field.alias = t_[pos_ + 3].text;
    field.qualifiedName = prefix + field.name;
    pos_ += 4;
    skip(":");
    QStringList words;
    while (pos_ < t_.size() && !isPunct("{")) words << t_[pos_++].text;
    if (pos_ >= t_.size() || words.isEmpty()) return false;
    field.type = words.takeFirst();
    field.modifiers = words.join(QLatin1Char(' '));
    ++pos_;  // "{"
    while (isName("index")) {
      if (!(at(1, TextToken::name) && at(2, TextToken::literal))) return false;
      Index index = readIndexKind(t_[pos_ + 2].text);
      index.name = t_[pos_ + 1].text;
      index.qualifiedName = field.qualifiedName + QLatin1Char('.') + index.name;
      pos_ += 3;
      skip(";");
      // Indexes beyond kMaxIndexes are consumed but dropped without failing. setSearchIndex gets
      // the one-based count after each push.
      if (int(field.indexes.size()) < Field::kMaxIndexes) {
        field.indexes.push_back(index);
        field.setSearchIndex(int(field.indexes.size()));
      }
    }
    if (!isPunct("}")) return false;
    ++pos_;
    skip(";");
    return true;
  }

  // The kind word, then "size" and "mult" with their numbers after spaces or "=".
  static Index readIndexKind(const QString& spec) {
    Index index;
    // For example, "words size=20 mult=12" splits into words, size, 20, mult, 12, giving kind
    // "words", size 20 and mult 12. A size outside 16..24 becomes 16, and mult is taken as
    // written. A key whose next word is not a number is skipped.
    const QStringList words = spec.split(QRegularExpression(QStringLiteral("[ =]+")), Qt::SkipEmptyParts);
    if (!words.isEmpty()) index.kind = words[0];
    for (int i = 1; i + 1 < words.size(); ++i) {
      bool ok = false;
      const int number = words[i + 1].toInt(&ok);
      if (!ok) continue;
      if (words[i] == QLatin1String("size")) index.size = uint16_t(number >= 16 && number <= 24 ? number : 16);
      if (words[i] == QLatin1String("mult")) index.mult = uint16_t(number);
    }
    return index;
  }

  // group NAME alias LIT { field* } ;
  bool readGroup() {
    if (!(at(1, TextToken::name) && at(3, TextToken::literal))) return false;
    // As with fields, one group too many fails the read.
    if (int(m_.groups.size()) >= tBazaLight::kMaxGroups) return false;
    Group group;
    group.name = t_[pos_ + 1].text;
    group.alias = t_[pos_ + 3].text;
    group.qualifiedName = m_.tableName + QLatin1Char('.') + group.name;
    pos_ += 4;
    if (!isPunct("{")) return false;
    ++pos_;
    while (isName("field")) {
      if (int(group.fields.size()) >= Group::kMaxFields) return false;
      Field field;
      if (!readField(field, group.qualifiedName + QLatin1Char('.'))) return false;
      group.fields.push_back(std::move(field));
    }
    if (!isPunct("}")) return false;
    ++pos_;
    skip(";");
    // Each group read becomes a new GroupSlot holding it as its only instance.
    GroupSlot slot;
    slot.instances.push_back(std::move(group));
    m_.groups.push_back(std::move(slot));
    return true;
  }

  tBazaLight& m_;
  std::vector<TextToken> t_;
  size_t pos_ = 0;
};

}  // namespace

// groupAdded is called for every slot even when the read failed, so groups read before the failure
// are announced too. The model is not cleared first, so whatever is read is appended to its
// existing fields and groups.
bool tBazaLight::ParseStructure(const QString& text) {
  const bool ok = StructureReader(*this, TokenizeText(text)).read();
  for (const GroupSlot& slot : groups) groupAdded(slot.definition());
  return ok;
}

// A non-zero request status gives false. An answer not starting with "OK\r\n" gives true without
// parsing and without setting tableName. tableName is set before parsing, so the reader keeps it
// instead of the name in the text.
bool tBazaLight::LoadStructure(const QString& table) {
  QString text;
  if (ExecRequest(server(), QStringLiteral("get table ") + table + QStringLiteral(" structure;"), text) != 0) {
    return false;
  }
  if (!text.startsWith(QStringLiteral("OK\r\n"))) return true;
  tableName = table;
  return ParseStructure(text);
}
