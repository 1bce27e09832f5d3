// The table definition language: table, field, group and index definitions,
// with the checks of types, index kinds and their options, and duplicate names.
#include <string>
#include <unordered_set>

#include "base/texts.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "lang/table_definition.h"

namespace {

using texts::oem;

// Names declared so far in one scope (a table's members, a group's fields,
// a field's indexes).
using DeclaredNames = std::unordered_set<std::string>;

// Cuts the last occurrence of `key` (" mult=" or " size=") and its value out
// of `text`. The value is the up to 3 characters after the key, cut before
// the first blank among them. Returns false when the key is absent.
bool takeOption(std::string& text, std::string_view key, std::string& value) {
  // rfind takes the last occurrence; an earlier copy stays in the text and makes the kind word
  // check fail.
  size_t pos = text.rfind(key);
  if (pos == std::string::npos) return false;
  // For "words mult=12 size=20", the key " mult=" is found at 5, and the up to 3 characters are
  // "12 ", cut to "12". Erasing 6+2 characters leaves "words size=20".
  value = text.substr(pos + key.size(), 3);
  // Without a blank, find gives npos and the whole value is kept; "mult=123" keeps "123", which
  // parseMult refuses.
  value = value.substr(0, value.find(' '));
  // Only the key and its value are erased, so any extra text after them stays and fails the kind
  // check.
  text.erase(pos, key.size() + value.size());
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "2"-"9" or "10"-"99".
bool parseMult(const std::string& value, uint32_t& mult) {
  // "0" and "1" are refused as a single digit; two digits may not start with 0, giving 10 to 99.
  if (value.size() == 1 && value[0] >= '2' && value[0] <= '9') {
    mult = static_cast<uint32_t>(value[0] - '0');
    return true;
  }
  if (value.size() == 2 && value[0] >= '1' && value[0] <= '9' && isDigit(value[1])) {
    mult = static_cast<uint32_t>((value[0] - '0') * 10 + (value[1] - '0'));
    return true;
  }
  return false;
}

// Exactly two digits, 16 to 24; gives 2 to that power.
bool parseClusterSize(const std::string& value, uint32_t& clusterSize) {
  if (value.size() != 2 || !isDigit(value[0]) || !isDigit(value[1])) return false;
  int power = (value[0] - '0') * 10 + (value[1] - '0');
  if (power < 16 || power > 24) return false;
  // At most 1 << 24, which fits in 32 bits.
  clusterSize = 1u << power;
  return true;
}

bool isKindWord(std::string_view kind) {
  if (kind == "whole" || kind == "words" || kind == "words-prefix" || kind == "words-suffix" ||
      kind == "words-substr") {
    return true;
  }
  // Length 11 is the ten characters of "words-near" plus exactly one digit.
  return kind.size() == 11 && kind.starts_with("words-near") && isDigit(kind[10]);
}

// Splits a kind text into the kind and its options; false when any part is bad.
bool parseKindText(ConstString written, IndexDefinition& index) {
  std::string text(written);
  std::string value;
  // Each option is optional; an absent one leaves the index's default untouched. mult is taken out
  // before size.
  if (takeOption(text, " mult=", value) && !parseMult(value, index.mult)) return false;
  if (takeOption(text, " size=", value) && !parseClusterSize(value, index.cluster_size)) return false;
  // What remains must be exactly a kind word. Options therefore need a leading blank: "mult=2
  // words" does not match " mult=" and fails here.
  if (!isKindWord(text)) return false;
  // Only the bare kind word is stored; options live in mult and cluster_size.
  index.index_kind = std::move(text);
  return true;
}

}  // namespace

// `index name STRING ;` is read in full before the kind text is checked, so the scanner is already
// past the semicolon when the kind is refused.
IndexDefinition parseIndexDefinition(Scanner& scanner, const std::string& prefix) {
  scanner.expectKeyword("index");
  IndexDefinition index;
  index.index_name = scanner.expectName(texts::kOfIndex);
  index.prefix = prefix;
  ConstString written = scanner.expectString();
  scanner.expectToken(token_semicolon);
  if (!parseKindText(written, index)) {
    throw SemanticError(std::string(written) + oem(texts::kBadIndexKind) + index.qualifiedName());
  }
  return index;
}

FieldDefinition parseFieldDefinition(Scanner& scanner, const std::string& prefix) {
  scanner.expectKeyword("field");
  FieldDefinition field;
  field.field_name = scanner.expectName(texts::kOfField);
  field.prefix = prefix;
  scanner.expectKeyword("alias");
  field.alias = scanner.expectString();
  scanner.expectToken(token_colon);
  std::string typeWord = scanner.expectName(texts::kOfType);
  // An optional `null` after the type word marks the field nullable; it is consumed before the
  // type word is checked.
  if (scanner.isKeyword("null")) {
    scanner.next();
    field.nullable = true;
  }
  std::optional<FieldType> type = fieldTypeFromWord(typeWord);
  if (!type) throw SemanticError(typeWord + oem(texts::kBadFieldType) + field.qualifiedName());
  field.type = *type;

  scanner.expectToken(token_lbrace);
  // Index names are qualified under the field, e.g. "t.s." gives "t.s.w".
  const std::string indexPrefix = field.qualifiedName() + ".";
  DeclaredNames indexNames;
  while (scanner.isKeyword("index")) {
    IndexDefinition index = parseIndexDefinition(scanner, indexPrefix);
    // The kind's fit to the field type is checked before the duplicate name.
    if (!indexKindFitsType(index.kind(), field.type)) {
      throw SemanticError(index.qualifiedName() + oem(texts::kIndexKindOf) + index.index_kind +
                          oem(texts::kIndexKindMismatch) + typeWord);
    }
    // insert reports false for a name already seen. Names are unique per field only; different
    // fields may reuse an index name.
    if (!indexNames.insert(index.index_name).second) {
      throw SemanticError(oem(texts::kDuplicateIndex) + index.qualifiedName());
    }
    // push_front keeps the indexes newest first, the reverse of declaration order.
    field.indexes.push_front(std::move(index));
  }
  scanner.expectToken(token_rbrace);
  scanner.expectToken(token_semicolon);
  return field;
}

GroupDefinition parseGroupDefinition(Scanner& scanner, const std::string& prefix) {
  scanner.expectKeyword("group");
  GroupDefinition group;
  group.group_name = scanner.expectName(texts::kOfGroup);
  group.prefix = prefix;
  scanner.expectKeyword("alias");
  group.alias = scanner.expectString();
  scanner.expectToken(token_lbrace);
  const std::string fieldPrefix = group.qualifiedName() + ".";
  DeclaredNames fieldNames;
  // A group holds only fields: any other keyword ends the loop, and the closing brace is then
  // required.
  while (scanner.isKeyword("field")) {
    FieldDefinition field = parseFieldDefinition(scanner, fieldPrefix);
    if (!fieldNames.insert(field.field_name).second) {
      throw SemanticError(oem(texts::kDuplicateField) + field.qualifiedName());
    }
    group.members.push_front(std::move(field));
  }
  scanner.expectToken(token_rbrace);
  scanner.expectToken(token_semicolon);
  return group;
}

std::unique_ptr<TableDefinition> parseTableDefinition(Scanner& scanner) {
  scanner.expectKeyword("table");
  std::string name = scanner.expectName(texts::kOfTable);
  scanner.expectKeyword("alias");
  ConstString alias = scanner.expectString();
  auto table = std::make_unique<TableDefinition>(name, std::string(alias));

  scanner.expectToken(token_lbrace);
  const std::string prefix = name + ".";
  // One set covers fields and groups, so a field and a group of the table cannot share a name.
  DeclaredNames memberNames;
  // The loop ends at the first token that is neither `field` nor `group`; a table with no members
  // is accepted.
  for (;;) {
    TableMember member;
    if (scanner.isKeyword("field")) {
      member.field = std::make_unique<FieldDefinition>(parseFieldDefinition(scanner, prefix));
      if (!memberNames.insert(member.field->field_name).second) {
        throw SemanticError(oem(texts::kDuplicateField) + member.field->qualifiedName());
      }
    } else if (scanner.isKeyword("group")) {
      member.group = std::make_unique<GroupDefinition>(parseGroupDefinition(scanner, prefix));
      if (!memberNames.insert(member.group->group_name).second) {
        throw SemanticError(oem(texts::kDuplicateGroup) + member.group->qualifiedName());
      }
    } else {
      break;
    }
    // Members are also kept newest first.
    table->members.push_front(std::move(member));
  }
  scanner.expectToken(token_rbrace);
  scanner.expectToken(token_semicolon);
  return table;
}
