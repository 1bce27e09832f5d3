// The schema objects: a table's definition with its fields, groups of fields
// and the indexes of each field, and the catalog list of all tables. Lists are
// singly linked with the newest item at the head; walks that need the order of
// declaration go from the tail (see inDeclarationOrder).
#pragma once

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/const_string.h"
#include "base/typed_values.h"

// Storage objects a definition holds once its table's files are open.
class database_file;
class merge_index;

enum IndexKind : uint8_t {
  kind_whole,
  kind_words,
  kind_words_prefix,
  kind_words_suffix,
  kind_words_substr,
  kind_words_near,  // with a near factor 0-9, the digit after "words-near"
};

// cluster_size when the definition gives no " size=" option.
inline constexpr uint32_t kClusterSizeAbsent = 0xFFFFFFFFu;

struct IndexDefinition {
  std::string index_name;
  // The kind text without options: "whole", "words", "words-prefix",
  // "words-suffix", "words-substr" or "words-near" and one digit.
  std::string index_kind;
  std::string prefix;  // the field's prefix, the field's name and '.'
  std::string file_name;  // filled by the storage engine
  uint32_t cluster_size = kClusterSizeAbsent;  // 2^S for " size=S"
  uint32_t mult = 2;  // merge multiplier, 2 to 99
  // The open index; empty until the table's files are opened.
  std::shared_ptr<merge_index> index;

  IndexKind kind() const;
  int nearFactor() const;  // the digit of a words-near kind, else 0
  std::string qualifiedName() const { return prefix + index_name; }
  // index_kind with " size=" and " mult=" when they differ from the defaults.
  std::string kindText() const;
};

using IndexDefinitionList = std::forward_list<IndexDefinition>;

struct FieldDefinition {
  std::string field_name;
  std::string alias;
  FieldType type = type_text;
  bool nullable = false;
  // Table name and '.', or table name, group name and '.' inside a group.
  std::string prefix;
  IndexDefinitionList indexes;

  std::string qualifiedName() const { return prefix + field_name; }
  std::string_view typeWord() const { return fieldTypeWord(type); }
};

using GroupDefinitionMembersList = std::forward_list<FieldDefinition>;

struct GroupDefinition {
  std::string group_name;
  std::string alias;
  std::string prefix;  // table name and '.'
  GroupDefinitionMembersList members;

  std::string qualifiedName() const { return prefix + group_name; }
};

// One member of a table: exactly one of `field` and `group` is set.
struct TableMember {
  std::unique_ptr<FieldDefinition> field;
  std::unique_ptr<GroupDefinition> group;

  std::string_view name() const { return field ? field->field_name : group->group_name; }
};

using TableMembersList = std::forward_list<TableMember>;

class TableDefinition {
 public:
  TableDefinition(std::string name, std::string tableAlias)
      : table_name(std::move(name)), alias(std::move(tableAlias)) {}

  const std::string& getTableName() const { return table_name; }

  std::string table_name;
  std::string alias;
  TableMembersList members;
  // The document store and the meta store; both empty while the table's
  // files are closed, both set while they are open.
  std::shared_ptr<database_file> data_file;
  std::shared_ptr<database_file> meta_file;
};

// The catalog: every table, the newest at the head.
using TableDefinitionsList = std::forward_list<std::unique_ptr<TableDefinition>>;

// The items of a newest-first list in the order they were put in.
template <class List>
auto inDeclarationOrder(List& list) {
  std::vector<decltype(&*list.begin())> items;
  for (auto& item : list) items.push_back(&item);
  return std::vector(items.rbegin(), items.rend());
}

// Visits every index of the table: fields in declaration order, groups
// descended, each field's indexes in declaration order.
template <class Visit>
void forEachIndex(TableDefinition& table, Visit&& visit) {
  auto visitField = [&](FieldDefinition& field) {
    for (IndexDefinition* index : inDeclarationOrder(field.indexes)) visit(*index);
  };
  for (TableMember* member : inDeclarationOrder(table.members)) {
    if (member->field) {
      visitField(*member->field);
    } else {
      for (FieldDefinition* field : inDeclarationOrder(member->group->members)) visitField(*field);
    }
  }
}

// Lookups by exact (lower-case) name; nullptr when absent.
TableDefinition* findTableByName(const TableDefinitionsList& catalog, std::string_view name);
const TableMember* findMember(const TableDefinition& table, std::string_view name);
const FieldDefinition* findGroupField(const GroupDefinition& group, std::string_view name);
const IndexDefinition* findIndex(const FieldDefinition& field, std::string_view name);

// True when an index of the kind may be declared on a field of the type.
bool indexKindFitsType(IndexKind kind, FieldType type);

// Parsers of the definition language. Each starts with the scanner on its
// keyword and leaves it on the first token after the definition; failures are
// positioned errors or SemanticErrors. The prefix is the qualified prefix of
// the new item.
class Scanner;
std::unique_ptr<TableDefinition> parseTableDefinition(Scanner& scanner);
FieldDefinition parseFieldDefinition(Scanner& scanner, const std::string& prefix);
GroupDefinition parseGroupDefinition(Scanner& scanner, const std::string& prefix);
IndexDefinition parseIndexDefinition(Scanner& scanner, const std::string& prefix);

// The structure text of a table (itself a valid table definition).
void printStructure(const TableDefinition& table, StringBuffer& out);
// The listings of the catalog, the table added first first; each returns the
// number of lines it appended.
int printTableNames(const TableDefinitionsList& catalog, StringBuffer& out);
int printAliases(const TableDefinitionsList& catalog, StringBuffer& out);
