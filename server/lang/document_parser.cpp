// The document text parser: `document { member* }`, a member being a field
// with a value or null, or a block of group fields. Names must not repeat at
// the top level or within a block; a group may occur in several blocks.
#include <unordered_map>
#include <unordered_set>

#include "base/texts.h"
#include "lang/document.h"
#include "lang/errors.h"
#include "lang/scanner.h"

namespace {

using texts::oem;

// `field` NAME `=` (`null` | STRING) `;`
DocumentField parseDocumentField(Scanner& scanner) {
  scanner.expectKeyword("field");
  DocumentField field;
  field.name = scanner.expectName(texts::kOfField);
  scanner.expectToken(token_eq);
  if (scanner.isKeyword("null")) {
    scanner.next();
    field.null = true;
  } else {
    field.value = scanner.expectString();
  }
  scanner.expectToken(token_semicolon);
  return field;
}

// `group` NAME `{` field* `}` `;`
std::unique_ptr<DocumentGroup> parseDocumentGroup(Scanner& scanner) {
  scanner.expectKeyword("group");
  auto group = std::make_unique<DocumentGroup>();
  group->name = scanner.expectName(texts::kOfGroup);
  scanner.expectToken(token_lbrace);
  std::unordered_set<std::string> fieldNames;
  while (scanner.isKeyword("field")) {
    DocumentField field = parseDocumentField(scanner);
    if (!fieldNames.insert(field.name).second) {
      throw SemanticError(oem(texts::kDocDuplicateGroupField));
    }
    group->members.push_front(std::move(field));
  }
  scanner.expectToken(token_rbrace);
  scanner.expectToken(token_semicolon);
  return group;
}

}  // namespace

DocumentMembersList parseDocument(Scanner& scanner) {
  scanner.expectKeyword("document");
  scanner.expectToken(token_lbrace);
  DocumentMembersList members;
  // Top-level names so far, each telling whether it names a group.
  std::unordered_map<std::string, bool> seen;
  for (;;) {
    DocumentMember member;
    if (scanner.isKeyword("field")) {
      member.field = std::make_unique<DocumentField>(parseDocumentField(scanner));
      if (!seen.emplace(member.field->name, false).second) {
        throw SemanticError(oem(texts::kDocDuplicateField));
      }
    } else if (scanner.isKeyword("group")) {
      member.group = parseDocumentGroup(scanner);
      auto [it, added] = seen.emplace(member.group->name, true);
      if (!added && !it->second) throw SemanticError(oem(texts::kDocFieldGroupClash));
    } else {
      break;
    }
    members.push_front(std::move(member));
  }
  scanner.expectToken(token_rbrace);
  return members;
}
