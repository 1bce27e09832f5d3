// The schema objects: lookups by name, index kinds and their compatibility
// with field types, and the kind text of an index with its options.
#include "lang/table_definition.h"

#include <bit>

// A linear scan with exact comparison, so case matters. It returns the first match from the head,
// which is the newest table of that name.
TableDefinition* findTableByName(const TableDefinitionsList& catalog, std::string_view name) {
  for (const auto& table : catalog) {
    if (table->table_name == name) return table.get();
  }
  return nullptr;
}

// Matches only top-level members, by field or group name. Fields inside a group need
// findGroupField on that group.
const TableMember* findMember(const TableDefinition& table, std::string_view name) {
  for (const TableMember& member : table.members) {
    if (member.name() == name) return &member;
  }
  return nullptr;
}

const FieldDefinition* findGroupField(const GroupDefinition& group, std::string_view name) {
  for (const FieldDefinition& field : group.members) {
    if (field.field_name == name) return &field;
  }
  return nullptr;
}

const IndexDefinition* findIndex(const FieldDefinition& field, std::string_view name) {
  for (const IndexDefinition& index : field.indexes) {
    if (index.index_name == name) return &index;
  }
  return nullptr;
}

IndexKind IndexDefinition::kind() const {
  // Exact texts are checked first. Any text starting with "words-near" counts as near, and
  // everything else, including "whole", falls back to kind_whole.
  if (index_kind == "words") return kind_words;
  if (index_kind == "words-prefix") return kind_words_prefix;
  if (index_kind == "words-suffix") return kind_words_suffix;
  if (index_kind == "words-substr") return kind_words_substr;
  if (index_kind.starts_with("words-near")) return kind_words_near;
  return kind_whole;
}

int IndexDefinition::nearFactor() const {
  // The factor is the last character read as a digit: "words-near3" gives '3' - '0' = 3. Other
  // kinds give 0.
  return kind() == kind_words_near ? index_kind.back() - '0' : 0;
}

std::string IndexDefinition::kindText() const {
  std::string text = index_kind;
  if (cluster_size != kClusterSizeAbsent) {
    text += " size=";
    // cluster_size is stored as 2^S, so counting trailing zeros recovers S: 1u << 20 prints "
    // size=20".
    appendDecimal(text, static_cast<unsigned>(std::countr_zero(cluster_size)));
  }
  // 2 is the default mult and is left out, so "whole mult=2" prints as just "whole".
  if (mult != 2) {
    text += " mult=";
    appendDecimal(text, mult);
  }
  return text;
}

bool indexKindFitsType(IndexKind kind, FieldType type) {
  switch (type) {
    // Text takes every index kind, number and date/time types take only whole, and binary and file
    // take none.
    case type_text: return true;
    case type_int64:
    case type_double:
    case type_date:
    case type_time:
    case type_datetime: return kind == kind_whole;
    case type_binary:
    case type_file: return false;
  }
  return false;
}
