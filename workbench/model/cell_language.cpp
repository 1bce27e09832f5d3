// The search form's cell language turned into "select" conditions.
#include "model/cell_language.h"

#include <QStringList>

#include "base/typed_values.h"
#include "model/document_search.h"
#include "model/vorl_model.h"
#include "model/wire_text.h"
#include "wb_texts.h"

namespace {

// Walks one cell and writes its conditions.
class CellTranslator {
 public:
  CellTranslator(const QString& cell, const QString& name) : s_(cell.trimmed()), name_(name) {}

  // The values the conditions compare with, in the order written.
  const std::vector<CellTerm>& terms() const { return terms_; }

  QString run() {
    if (!s_.startsWith(QLatin1Char('('))) {
      out_ += QLatin1Char(' ') + name_;
      readOperator();
    }
    while (i_ < s_.size()) {
      const QChar c = s_[i_];
      if (c == QLatin1Char(' ') || c == QLatin1Char('&') || c == QLatin1Char('|')) {
        conjunction();
      } else if (c == QLatin1Char('\'')) {
        const qsizetype close = s_.indexOf(QLatin1Char('\''), i_ + 1);
        const qsizetype end = close < 0 ? s_.size() : close;
        term_ += s_.mid(i_ + 1, end - i_ - 1);
        i_ = close < 0 ? s_.size() : close + 1;
      } else if (c == QLatin1Char('(')) {
        out_ += QLatin1Char('(');
        ++i_;
        skipSpaces();
        if (i_ < s_.size() && s_[i_] != QLatin1Char('(')) {
          out_ += name_;
          readOperator();
        }
      } else if (c == QLatin1Char(')')) {
        if (term_.isEmpty()) {
          out_ += QLatin1Char(')');
        } else {
          writeTerm();
          out_.chop(1);
          out_ += QStringLiteral("#)");
        }
        ++i_;
      } else if (c == QLatin1Char('-')) {
        range();
      } else {
        term_ += c;
        ++i_;
      }
    }
    if (!term_.isEmpty()) writeTerm();
    return out_;
  }

 private:
  void skipSpaces() {
    while (i_ < s_.size() && s_[i_] == QLatin1Char(' ')) ++i_;
  }

  // An optional "<", "=" or ">", then an optional "=", then an optional ">".
  void readOperator() {
    op_.clear();
    if (i_ < s_.size() && QStringLiteral("<=>").contains(s_[i_])) op_ += s_[i_++];
    if (i_ < s_.size() && s_[i_] == QLatin1Char('=')) op_ += s_[i_++];
    if (i_ < s_.size() && s_[i_] == QLatin1Char('>')) op_ += s_[i_++];
    if (op_.isEmpty()) op_ = QStringLiteral("=");
  }

  // Operator and literal of the current term ("*" at its end: prefix search).
  void writeTerm() {
    if (term_.endsWith(QLatin1Char('*'))) {
      term_.chop(1);
      out_ += QStringLiteral(" prefix ") + QuotedValue(term_);
      terms_.push_back({term_, true});
    } else {
      out_ += op_ + QuotedValue(term_);
      terms_.push_back({term_, false});
    }
    term_.clear();
  }

  // A space, "&" or "|" ends the term. Spaces around one "&" or "|" make a
  // single conjunction ("a & b" is "a and b").
  void conjunction() {
    if (!term_.isEmpty()) writeTerm();
    bool orWord = s_[i_] == QLatin1Char('|');
    bool joiner = s_[i_] != QLatin1Char(' ');
    ++i_;
    skipSpaces();
    if (!joiner && i_ < s_.size() && (s_[i_] == QLatin1Char('&') || s_[i_] == QLatin1Char('|'))) {
      orWord = s_[i_] == QLatin1Char('|');
      ++i_;
      skipSpaces();
    }
    out_ += orWord ? QStringLiteral(" or ") : QStringLiteral(" and ");
    if (i_ < s_.size() && s_[i_] != QLatin1Char('(')) {
      out_ += QLatin1Char(' ') + name_;
      readOperator();
    }
  }

  // "a-b": the term is the lower bound, the digits and dots after "-" the
  // upper one.
  void range() {
    out_ += QStringLiteral(" range ") + QuotedValue(term_);
    terms_.push_back({term_, false});
    term_.clear();
    ++i_;
    QString upper;
    while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == QLatin1Char('.'))) upper += s_[i_++];
    out_ += QStringLiteral(" to ") + QuotedValue(upper);
    terms_.push_back({upper, false});
    if (i_ < s_.size()) {
      out_ += QLatin1Char(' ') + name_ + QLatin1Char(' ');
      readOperator();
    }
  }

  const QString s_;
  const QString name_;
  qsizetype i_ = 0;
  QString out_;
  QString term_;
  QString op_;
  std::vector<CellTerm> terms_;
};

// The characters a "words" index splits at: typed into such a field they
// separate words.
bool splitsWords(QChar c) { return QStringLiteral("!\"(),-.:;<=>?").contains(c); }

// The cell as it is translated: in a "words" text field the characters
// that split words become spaces, a "whole" text value is one quoted term.
QString searchValue(const Field& field, const Index& index) {
  QString value = field.value.trimmed();
  if (field.type == QLatin1String("text") && index.kind == QLatin1String("words")) {
    for (QChar& c : value) {
      if (splitsWords(c)) c = QLatin1Char(' ');
    }
  } else if (field.type == QLatin1String("text") && index.kind == QLatin1String("whole")) {
    value = QLatin1Char('\'') + value + QLatin1Char('\'');
  }
  return value;
}

void addCondition(QStringList& conditions, const Field& field, const QString& name) {
  const Index* index = field.searchIndexPtr();
  if (index == nullptr || field.value.trimmed().isEmpty()) return;
  conditions << CellCondition(searchValue(field, *index), name + QLatin1Char('.') + index->name);
}

// How a value of a typed field is written, for the message about a value
// that is not one.
const char* typeHint(FieldType type) {
  switch (type) {
    case type_int64: return wbtexts::kHintInt64;
    case type_double: return wbtexts::kHintDouble;
    case type_date: return wbtexts::kHintDate;
    case type_time: return wbtexts::kHintTime;
    case type_datetime: return wbtexts::kHintDateTime;
    default: return "";
  }
}

ValueError parseAs(FieldType type, const std::string& bytes) {
  const ConstString value(bytes.data(), bytes.size());
  switch (type) {
    case type_int64: {
      int64_t out = 0;
      return parseInt64(value, out);
    }
    case type_double: {
      double out = 0;
      return parseDouble(value, out);
    }
    case type_date: {
      ParsedDate out;
      return parseDate(value, out);
    }
    case type_time: {
      ParsedTime out;
      return parseTime(value, out);
    }
    case type_datetime: {
      ParsedDateTime out;
      return parseDateTime(value, out);
    }
    default:
      return value_ok;
  }
}

// The message about the first value of the field's cell that the server
// would refuse; empty when every value fits.
QString checkField(const Field& field) {
  using wbtexts::t;
  const Index* index = field.searchIndexPtr();
  if (index == nullptr || field.value.trimmed().isEmpty()) return QString();
  const std::optional<FieldType> type = fieldTypeFromWord(field.type.toStdString());
  if (!type || *type == type_text || *type == type_binary || *type == type_file) return QString();
  for (const CellTerm& term : CellTerms(searchValue(field, *index))) {
    QString why;
    if (term.prefix) {
      why = t(wbtexts::kPrefixOnlyText);
    } else {
      std::string bytes;
      wire::toCp1251(term.value, bytes);
      const ValueError error = parseAs(*type, bytes);
      if (error == value_ok) continue;
      const std::string_view reason = valueErrorText(error);
      why = QString::fromUtf8(reason.data(), qsizetype(reason.size())) + QStringLiteral(". ") + t(typeHint(*type));
    }
    return t(wbtexts::kBadValueField) + field.alias + t(wbtexts::kBadValueValue) + term.value +
           t(wbtexts::kBadValueWhy) + why;
  }
  return QString();
}

}  // namespace

QString CellCondition(const QString& cell, const QString& name) { return CellTranslator(cell, name).run(); }

std::vector<CellTerm> CellTerms(const QString& cell) {
  CellTranslator translator(cell, QString());
  translator.run();
  return translator.terms();
}

QString CheckSearchValues(const tBazaLight& model) {
  for (const Field& field : model.fields) {
    if (QString message = checkField(field); !message.isEmpty()) return message;
  }
  for (const GroupSlot& slot : model.groups) {
    for (const Field& field : slot.definition().fields) {
      if (QString message = checkField(field); !message.isEmpty()) return message;
    }
  }
  return QString();
}

QString BuildSelect(const tBazaLight& model) {
  QStringList conditions;
  for (const Field& field : model.fields) addCondition(conditions, field, field.name);
  for (const GroupSlot& slot : model.groups) {
    const Group& group = slot.definition();
    for (const Field& field : group.fields) addCondition(conditions, field, group.name + QLatin1Char('.') + field.name);
  }
  return QStringLiteral("select from ") + model.tableName + QStringLiteral(" where ") +
         conditions.join(QStringLiteral(" and ")) + QLatin1Char(';');
}

QString WithVersionFilter(const QString& select, int choice) {
  static const char* const filters[] = {"", "including updated ", "only updated "};
  if (choice < 1 || choice > 2) return select;
  QString text = select;
  return text.insert(7, QLatin1String(filters[choice]));
}
