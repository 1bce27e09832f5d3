// The administrative commands: `commit`, `halt` and `optimize index`.
#include "core/parser.h"
#include "base/texts.h"
#include "core/users_list.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_index.h"
#include "storage/table_files.h"

using texts::oem;

// Checks the user level before reading any of the command, then expects exactly `commit ;`,
// commits every table and answers OK with completion_commit as the completion code.
void Parser::commandCommit(StringBuffer& answer, int& completionCode) {
  requireLevel(2);
  scanner_->expectKeyword("commit");
  scanner_->expectToken(token_semicolon);
  // Also with no open table: the commit still moves the request log aside.
  commitAll(catalog_, paths_.dataDirectory, commitLog_);
  answer += "OK\r\n";
  completionCode = completion_commit;
}

// Only sets the completion code; on completion_halt the reading thread shuts its own socket down
// and then calls haltServer.
void Parser::commandHalt(int& completionCode) {
  // Nothing after the word is read: the reading thread shuts the server down.
  requireLevel(kMaxUserLevel);
  completionCode = completion_halt;
}

void Parser::commandOptimize(StringBuffer& answer) {
  Scanner& s = *scanner_;
  s.expectKeyword("optimize");
  s.expectKeyword("index");
  // The level is checked only after both keywords have been read, unlike `commit`, which checks it
  // first.
  requireLevel(2);

  const std::string tableName = s.expectName(texts::kOfTable);
  TableDefinition* table = findTableByName(catalog_, tableName);
  if (table == nullptr) {
    throw SemanticError(oem(texts::kTable) + tableName + oem(texts::kNotFoundFeminine));
  }
  s.expectToken(token_dot);
  const std::string memberName = s.expectName(texts::kOfGroupOrField);
  const TableMember* member = findMember(*table, memberName);
  if (member == nullptr) {
    throw SemanticError(oem(texts::kMemberName) + memberName + oem(texts::kInTable) + tableName +
                        oem(texts::kNotFoundNeuter));
  }
  // A member holds either a field or a group; for a group one more `.name` picks the group's
  // field, so the statement is `optimize index T.F.I;` or `optimize index T.G.F.I;`.
  const FieldDefinition* field = member->field.get();
  if (member->group) {
    s.expectToken(token_dot);
    const std::string fieldName = s.expectName(texts::kOfField);
    field = findGroupField(*member->group, fieldName);
    if (field == nullptr) {
      throw SemanticError(oem(texts::kMemberName) + member->group->qualifiedName() + "." +
                          fieldName + oem(texts::kNotFoundNeuter));
    }
  }
  s.expectToken(token_dot);
  const std::string indexName = s.expectName(texts::kOfIndex);
  const IndexDefinition* index = findIndex(*field, indexName);
  if (index == nullptr) {
    throw SemanticError(oem(texts::kMemberName) + field->qualifiedName() + "." + indexName +
                        oem(texts::kNotFoundNeuter));
  }
  s.expectToken(token_semicolon);

  // The table's files are opened before the index is touched.
  openTableFiles(*table, paths_.dataDirectory, false);
  storage_error error = em_no_errors;
  // Only one optimization step runs per command; `error` is an out-parameter and is checked apart
  // from the returned flag.
  const bool complete = index->index->optimizeStep(error);
  if (error != em_no_errors) throw DiskOrMemoryError(oem(texts::kIndexError));
  answer += "OK\r\n";
  // Answers "complete" when optimizeStep reported the index finished, otherwise "during".
  answer += complete ? "complete" : "during";
}
