// The design of a new table: type-to-index rules, move rules and the "create table" text.
#include "model/table_design.h"

#include "model/document_search.h"
#include "model/exec_request.h"
#include "model/user_messages.h"
#include "wb_texts.h"

namespace design {

const FieldTypeChoice kFieldTypes[8] = {
    {wbtexts::kTypeText, "text"},         {wbtexts::kTypeInt64, "int64"},
    {wbtexts::kTypeDouble, "double"},     {wbtexts::kTypeDate, "date"},
    {wbtexts::kTypeTime, "time"},         {wbtexts::kTypeDateTime, "datetime"},
    {wbtexts::kTypeBinary, "binary"},     {wbtexts::kTypeFile, "file"},
};

const IndexChoice kIndexChoices[5] = {
    {wbtexts::kWizWords, "words", wbtexts::kWizWords},
    {wbtexts::kWizPrefix, "words-prefix", wbtexts::kWizPrefix},
    {wbtexts::kWizSuffix, "words-suffix", wbtexts::kWizSuffix},
    {wbtexts::kWizSubstr, "words-substr", wbtexts::kWizSubstr},
    {wbtexts::kWizWhole, "whole", wbtexts::kWizWholeNode},
};

// "text" allows every kind. "binary", "file" and an empty type allow none. Any other type word,
// known or not, allows only "whole".
IndexRule IndexRuleFor(const QString& type) {
  if (type == QLatin1String("text")) return IndexRule::all;
  if (type == QLatin1String("binary") || type == QLatin1String("file") || type.isEmpty()) return IndexRule::none;
  return IndexRule::wholeOnly;
}

// For example, ("date", "words") is wholeOnly, so the result is false. ("text", k) is true for any
// k, even a kind not in kIndexChoices.
bool IndexKindAllowed(const QString& type, const QString& kind) {
  switch (IndexRuleFor(type)) {
    case IndexRule::none:
      return false;
    case IndexRule::wholeOnly:
      return kind == QLatin1String("whole");
    case IndexRule::all:
      return true;
  }
  return false;
}

// Year, month and day are separated by underscores. Hour, minute, second and millisecond are run
// together with no separator.
QString GeneratedTableName(const QDateTime& when) {
  const QDate d = when.date();
  const QTime t = when.time();
  return QStringLiteral("workbench_%1_%2_%3_%4%5%6%7")
      .arg(d.year())
      .arg(d.month())
      .arg(d.day())
      .arg(t.hour())
      .arg(t.minute())
      .arg(t.second())
      .arg(t.msec());
}

// For example, kind "words", size 20 and mult 12 give "words size=20 mult=12", the form
// readIndexKind in the structure parser splits back apart.
QString IndexSpec(const tVorldata& index) {
  return index.type + QStringLiteral(" size=") + QString::number(index.size) + QStringLiteral(" mult=") +
         QString::number(index.mult);
}

// A group goes only under "bd", and a field under "bd" or a group. An index goes only under a
// field whose type allows its kind. When an index changes parent, that field must also have fewer
// than kMaxIndexes children; within the same parent the count does not change, so it is not
// tested.
bool MoveAllowed(const tVorldata& dragged, const tVorldata* newParent, int newParentChildren, bool sameParent) {
  if (newParent == nullptr) return false;  // nothing goes beside the root
  const QString& kind = dragged.kind;
  const QString& under = newParent->kind;
  if (kind == QLatin1String("group")) return under == QLatin1String("bd");
  if (kind == QLatin1String("field")) return under == QLatin1String("bd") || under == QLatin1String("group");
  if (kind == QLatin1String("index")) {
    return under == QLatin1String("field") && IndexKindAllowed(newParent->type, dragged.type) &&
           (sameParent || newParentChildren < kMaxIndexes);
  }
  return false;  // the root itself
}

}  // namespace design

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// One field with its indexes; `name` is f<k> or g<m>f<n>.
void appendField(QString& text, const DesignNode& field, const QString& name) {
  // The type and modifiers are joined by one space even when the modifiers are empty.
  const tVorldata& f = field.record;
  text += QStringLiteral("      field ") + name + QStringLiteral(" alias ") + QuotedValue(f.caption) +
          QStringLiteral(" : ") + f.type + QLatin1Char(' ') + f.modifiers + QStringLiteral(" {") + kCrLf;
  // Only "index" children get numbers, counted from 1 in child order. A field f2 with two indexes
  // gives f2i1 and f2i2.
  int j = 0;
  for (const DesignNode& index : field.children) {
    if (index.record.kind != QLatin1String("index")) continue;
    text += QStringLiteral("         index ") + name + QLatin1Char('i') + QString::number(++j) + QLatin1Char(' ') +
            QuotedValue(design::IndexSpec(index.record)) + QLatin1Char(';') + kCrLf;
  }
  text += QStringLiteral("      };") + kCrLf;
}

}  // namespace

// The root must be "bd" with a non-blank caption. Otherwise a message is shown, false is returned,
// and neither `text` nor the root is changed.
bool GenerateDefinition(DesignNode& root, QString& text, const QDateTime& when) {
  using wbtexts::t;
  if (root.record.kind != QLatin1String("bd")) {
    messages::show(t(wbtexts::kWizBadRoot));
    return false;
  }
  if (root.record.caption.trimmed().isEmpty()) {
    messages::show(t(wbtexts::kWizNoBaseName));
    return false;
  }
  // The generated name is written into the root before the text is built, so the root carries the
  // same name that is sent.
  root.record.name = design::GeneratedTableName(when);
  text = QStringLiteral("create table ") + root.record.name + QStringLiteral(" alias ") +
         QuotedValue(root.record.caption) + QLatin1Char('{') + kCrLf;
  int k = 0;
  int m = 0;
  // Top-level fields and groups use separate counters in child order. Children field, group, field
  // give f1, g1, f2, and the fields of g1 are g1f1, g1f2. Other kinds are ignored.
  for (const DesignNode& member : root.children) {
    if (member.record.kind == QLatin1String("field")) {
      appendField(text, member, QLatin1Char('f') + QString::number(++k));
    } else if (member.record.kind == QLatin1String("group")) {
      const QString group = QLatin1Char('g') + QString::number(++m);
      text += QStringLiteral("   group ") + group + QStringLiteral(" alias ") + QuotedValue(member.record.caption) +
              QStringLiteral(" {") + kCrLf;
      int n = 0;
      for (const DesignNode& field : member.children) {
        if (field.record.kind == QLatin1String("field")) {
          appendField(text, field, group + QLatin1Char('f') + QString::number(++n));
        }
      }
      text += QStringLiteral("   };") + kCrLf;
    }
  }
  text += QStringLiteral("};") + kCrLf;
  return true;
}

int CreateTable(tServer& server, const QString& definition, QString& answerText) {
  return ExecRequest(server, definition, answerText);
}
