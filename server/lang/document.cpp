// Documents: lookups by name and the printed document text.
#include "lang/document.h"

#include "lang/quoted_value.h"

namespace {

// Writes one `field name = value;` line ending in CR LF. Null is told apart by the flag, not by an
// empty value, since an empty value is not null; a null field prints as the bare word null.
void printField(const DocumentField& field, std::string_view indent, StringBuffer& out) {
  out += indent;
  out += "field ";
  out += field.name;
  out += " = ";
  if (field.null) {
    out += "null";
  } else {
    appendQuoted(out, field.value);
  }
  out += ";\r\n";
}

}  // namespace

// Scans from the head, and lists hold the newest member first. So the first match is the last one
// declared, which for a group is its last block.
const DocumentMember* findDocumentMember(const DocumentMembersList& members, std::string_view name) {
  for (const DocumentMember& member : members) {
    if (member.name() == name) return &member;
  }
  return nullptr;
}

const DocumentField* findDocumentGroupField(const DocumentGroup& group, std::string_view name) {
  for (const DocumentField& field : group.members) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

void printDocument(const DocumentMembersList& members, StringBuffer& out) {
  out += "document {\r\n";
  // Walks in declaration order, printing each group block separately with its fields one level
  // deeper.
  for (const DocumentMember* member : inDeclarationOrder(members)) {
    if (member->field) {
      printField(*member->field, "   ", out);
      continue;
    }
    out += "   group ";
    out += member->group->name;
    out += " {\r\n";
    for (const DocumentField* field : inDeclarationOrder(member->group->members)) {
      printField(*field, "      ", out);
    }
    out += "   };\r\n";
  }
  out += "};\r\n";
}
