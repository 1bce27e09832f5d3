// Validation of a document against its table's definition: every member must
// exist with the same role, values must fit their types, null needs a
// nullable field, and every field of the definition must be present (a group
// may be left out whole or occur in several blocks, each complete). Only the
// first fault, in document order, is reported.
#include <unordered_map>

#include "base/texts.h"
#include "lang/document.h"
#include "lang/errors.h"

namespace {

using texts::oem;

[[noreturn]] void fail(std::string message) { throw SemanticError(std::move(message)); }

// The null and type checks of one field, named by its own name.
void checkValue(const DocumentField& field, const FieldDefinition& definition) {
  if (field.null) {
    if (!definition.nullable) fail(oem(texts::kDocField) + field.name + oem(texts::kDocNotNullable));
    return;
  }
  if (!valueMatchesType(definition.type, field.value)) {
    fail(oem(texts::kDocValue) + std::string(field.value) + oem(texts::kDocOfField) + field.name +
         oem(texts::kDocTypeMismatch));
  }
}

// The fields of a list of field definitions by name, each with a visited mark.
using VisitedFields = std::unordered_map<std::string_view, std::pair<const FieldDefinition*, bool>>;

void validateBlock(const DocumentGroup& block, const GroupDefinition& definition) {
  VisitedFields fields;
  for (const FieldDefinition& field : definition.members) fields.emplace(field.field_name, std::pair{&field, false});
  for (const DocumentField* field : inDeclarationOrder(block.members)) {
    auto it = fields.find(field->name);
    if (it == fields.end()) fail(oem(texts::kDocUnknownGroupField) + block.name + "." + field->name);
    it->second.second = true;
    checkValue(*field, *it->second.first);
  }
  // From the head: of the missing fields, the one declared last is reported.
  for (const FieldDefinition& field : definition.members) {
    if (!fields.at(field.field_name).second) {
      fail(oem(texts::kDocMissingField) + block.name + "." + field.field_name);
    }
  }
}

}  // namespace

void validateDocument(const DocumentMembersList& members, const TableDefinition& table) {
  std::unordered_map<std::string_view, std::pair<const TableMember*, bool>> defined;
  for (const TableMember& member : table.members) defined.emplace(member.name(), std::pair{&member, false});

  for (const DocumentMember* member : inDeclarationOrder(members)) {
    const std::string& name = member->field ? member->field->name : member->group->name;
    auto it = defined.find(name);
    const TableMember* definition = it == defined.end() ? nullptr : it->second.first;
    if (member->field) {
      if (!definition) fail(oem(texts::kDocUnknownTopField) + name);
      if (definition->group) fail(oem(texts::kDocName) + name + oem(texts::kDocFieldIsGroup));
      it->second.second = true;
      checkValue(*member->field, *definition->field);
    } else {
      if (!definition) fail(oem(texts::kDocUnknownGroup) + name);
      if (definition->field) fail(oem(texts::kDocName) + name + oem(texts::kDocGroupIsField));
      validateBlock(*member->group, *definition->group);
    }
  }
  for (const TableMember& member : table.members) {
    if (member.field && !defined.at(member.field->field_name).second) {
      fail(oem(texts::kDocMissingField) + member.field->field_name);
    }
  }
}
