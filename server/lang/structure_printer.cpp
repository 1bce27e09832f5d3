// The structure text of a table and the catalog listings of table names and
// aliases. Members and indexes print in their order of declaration.
#include "lang/quoted_value.h"
#include "lang/table_definition.h"

namespace {

// Writes the field line, then its indexes one per line, each three spaces deeper, then a closing
// "};". The caller's indent puts the field at table level ("   ") or at group level ("      ").
void printField(const FieldDefinition& field, std::string_view indent, StringBuffer& out) {
  out += indent;
  out += "field ";
  out += field.field_name;
  out += " alias ";
  appendQuoted(out, field.alias);
  out += " : ";
  out += field.typeWord();
  if (field.nullable) out += " null";
  out += " {\r\n";
  // Lists are newest-first, so indexes are printed from a reversed copy. This keeps declaration
  // order, so the printed text parses back to the same order.
  for (const IndexDefinition* index : inDeclarationOrder(field.indexes)) {
    out += indent;
    out += "   index ";
    out += index->index_name;
    out += ' ';
    // kindText adds size= and mult= only when they differ from the defaults. appendQuoted then
    // wraps the text in the length-prefixed #n#...# form, e.g. #5#whole#.
    appendQuoted(out, index->kindText());
    out += ";\r\n";
  }
  out += indent;
  out += "};\r\n";
}

void printGroup(const GroupDefinition& group, StringBuffer& out) {
  out += "   group ";
  out += group.group_name;
  out += " alias ";
  appendQuoted(out, group.alias);
  out += " {\r\n";
  for (const FieldDefinition* field : inDeclarationOrder(group.members)) {
    printField(*field, "      ", out);
  }
  out += "   };\r\n";
}

}  // namespace

void printStructure(const TableDefinition& table, StringBuffer& out) {
  out += "table ";
  out += table.table_name;
  out += " alias ";
  appendQuoted(out, table.alias);
  out += " {\r\n";
  for (const TableMember* member : inDeclarationOrder(table.members)) {
    // Each member holds either a field or a group, so a null field means the member is a group.
    if (member->field) {
      printField(*member->field, "   ", out);
    } else {
      printGroup(*member->group, out);
    }
  }
  out += "};\r\n";
}

// Appends one line per table, oldest first, and returns the number of lines. An empty catalog
// appends nothing and returns 0.
int printTableNames(const TableDefinitionsList& catalog, StringBuffer& out) {
  int lines = 0;
  for (const auto* table : inDeclarationOrder(catalog)) {
    out += (*table)->table_name;
    out += "\r\n";
    ++lines;
  }
  return lines;
}

int printAliases(const TableDefinitionsList& catalog, StringBuffer& out) {
  int lines = 0;
  for (const auto* table : inDeclarationOrder(catalog)) {
    out += (*table)->table_name;
    out += " alias ";
    appendQuoted(out, (*table)->alias);
    out += "\r\n";
    ++lines;
  }
  return lines;
}
