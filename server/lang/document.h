// Documents: the parsed form of a document text (top-level fields and blocks
// of group fields, each field a value or null), its parser, its printed text
// and its validation against a table definition. Lists are singly linked with
// the newest member at the head; walks in document order go from the tail.
//
// Values are views into the text the document was parsed from, which must
// outlive the parsed document.
#pragma once

#include <forward_list>
#include <memory>
#include <string>
#include <string_view>

#include "base/const_string.h"
#include "lang/table_definition.h"

struct DocumentField {
  std::string name;
  ConstString value;  // empty when null
  bool null = false;
};

using DocumentGroupMembersList = std::forward_list<DocumentField>;

// One block of a group; a document may hold several blocks of one group.
struct DocumentGroup {
  std::string name;
  DocumentGroupMembersList members;
};

// One member of a document: exactly one of `field` and `group` is set.
struct DocumentMember {
  std::unique_ptr<DocumentField> field;
  std::unique_ptr<DocumentGroup> group;

  std::string_view name() const { return field ? field->name : group->name; }
};

using DocumentMembersList = std::forward_list<DocumentMember>;

class Scanner;

// Parses `document { ... }` starting on the keyword; leaves the scanner on the
// token after the closing brace.
DocumentMembersList parseDocument(Scanner& scanner);

// Appends the document text (three blanks of indent per level, CR LF ends).
void printDocument(const DocumentMembersList& members, StringBuffer& out);

// Throws SemanticError with the first fault of the document against the table.
void validateDocument(const DocumentMembersList& members, const TableDefinition& table);

// The top-level member of that name (for a group, its last block); nullptr when absent.
const DocumentMember* findDocumentMember(const DocumentMembersList& members, std::string_view name);
const DocumentField* findDocumentGroupField(const DocumentGroup& group, std::string_view name);
