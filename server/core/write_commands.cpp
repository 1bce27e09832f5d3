// The write commands: `create table`, `drop table` and `add` (a new document,
// or the new version of one with `replacing`). Every check that can refuse a
// statement runs before the statement changes anything, the bound on the
// index keys a document makes among them. While an `add` request replaces
// versions, the stored blocks of the versions its later statements replace
// are read ahead in the background (core/statement_lookahead.h), and the
// index entries of each statement are entered by background threads while
// the next statements are read and stored (core/index_entry_pipeline.h).
#include <ctime>
#include <exception>
#include <memory>
#include <optional>

#include "core/index_entry_pipeline.h"
#include "core/parser.h"
#include "core/statement_lookahead.h"
#include "core/table_documents.h"
#include "base/texts.h"
#include "lang/document.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/disk_or_memory_error.h"
#include "storage/table_files.h"

namespace {

using texts::oem;
using namespace table_documents;

// One `add` statement as read from the request.
struct AddStatement {
  DocumentMembersList document;
  std::string tableName;
  std::optional<uint32_t> replacing;  // written or not, apart from the number
};

// The end of an add statement after its document: "to table NAME", the
// number it replaces if any, and the semicolon.
void readAddTarget(Scanner& scanner, std::string& tableName, std::optional<uint32_t>& replacing) {
  scanner.expectKeyword("to");
  scanner.expectKeyword("table");
  tableName = scanner.expectName(texts::kOfTable);
  if (scanner.isKeyword("replacing")) {
    scanner.next();
    const uint32_t number = scanner.number;
    scanner.expectToken(token_number);
    replacing = number;
  }
  scanner.expectToken(token_semicolon);
}

AddStatement readAddStatement(Scanner& scanner) {
  AddStatement statement;
  scanner.expectKeyword("add");
  statement.document = parseDocument(scanner);
  readAddTarget(scanner, statement.tableName, statement.replacing);
  return statement;
}

// The version being replaced, read and checked before anything changes.
struct ReplacedVersion {
  uint32_t number = 0;
  std::string text;  // its stored document text; `document` views into it
  DocumentMembersList document;
  std::string meta;
};

std::shared_ptr<ReplacedVersion> checkReplaced(const TableDefinition& table, uint32_t number) {
  switch (documentState(table, number)) {
    case DocumentState::missing:
      throw SemanticError(oem(texts::kDocumentNumber) + decimal(number) +
                          oem(texts::kMissingFromTable) + table.table_name);
    case DocumentState::replaced:
      throw SemanticError(oem(texts::kDocument) + decimal(number) + oem(texts::kAlreadyReplaced));
    case DocumentState::current: break;
  }
  auto version = std::make_shared<ReplacedVersion>();
  version->number = number;
  std::optional<std::string> text = readDocumentText(table, number);
  std::optional<std::string> meta = readMetaText(table, number);
  if (!text || !meta || !isMetaText(*meta)) throw DiskOrMemoryError(oem(texts::kDatabaseError));
  version->text = std::move(*text);
  version->meta = std::move(*meta);
  version->document = parseStoredDocument(version->text);
  return version;
}

// Hands the entries of a statement's word indexes to the pipeline, one task
// per index, their keys to be cut ahead while the index is busy; the new
// version's values are views into the request text, which outlives the
// request's pipeline, the replaced version's into its own text, kept alive
// by the tasks. The few keys of whole-value indexes go in at once: every
// entry of such an index is made here, so they stay in order.
void enterOrQueue(std::vector<IndexEntries> all,
                  const std::shared_ptr<const ReplacedVersion>& replaced,
                  IndexEntryPipeline& pipeline, const StatementMark& mark) {
  std::vector<IndexTask> tasks;
  for (IndexEntries& one : all) {
    if (one.pieces.front().values.index->kind() == kind_whole) {
      enterEntries(one);
      continue;
    }
    const void* index = one.index;
    auto entries = std::make_shared<const IndexEntries>(std::move(one));
    auto prepared = std::make_shared<PreparedEntries>();
    tasks.emplace_back(
        index, [entries, prepared, replaced] { enterEntries(*entries, prepared.get()); },
        [entries, prepared] { prepareEntries(*entries, *prepared); });
  }
  pipeline.submit(std::move(tasks), replaced ? replaced->text.size() : 0, mark);
}

// Moves the scanner over one add statement, token by token, without building
// anything: the table it names and the version it replaces, if any, whose
// records in both stores the statement will read.
bool skipAddStatement(Scanner& scanner, LookaheadTarget& target) {
  try {
    if (!scanner.isKeyword("add")) return false;
    scanner.next();
    scanner.expectKeyword("document");
    scanner.expectToken(token_lbrace);
    for (int depth = 1; depth > 0; scanner.next()) {
      if (scanner.token == token_end) return false;
      if (scanner.token == token_lbrace) ++depth;
      if (scanner.token == token_rbrace) --depth;
    }
    readAddTarget(scanner, target.tableName, target.number);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void Parser::commandCreate(StringBuffer& answer) {
  requireLevel(3);
  scanner_->next();
  std::unique_ptr<TableDefinition> table = parseTableDefinition(*scanner_);
  if (findTableByName(catalog_, table->table_name) != nullptr) {
    throw SemanticError(oem(texts::kTable) + table->table_name + oem(texts::kAlreadyExists));
  }
  createTableFiles(*table, paths_.dataDirectory);
  catalog_.push_front(std::move(table));
  answer += "OK\r\n";
}

void Parser::commandDrop(StringBuffer& answer) {
  requireLevel(3);
  scanner_->next();
  scanner_->expectKeyword("table");
  // The name is looked up before its token is checked: in the place of a
  // name, any other token finds the last name read.
  const std::string name(scanner_->nameView());
  if (findTableByName(catalog_, name) == nullptr) {
    throw SemanticError(oem(texts::kTable) + name + oem(texts::kNotFoundFeminine));
  }
  scanner_->expectToken(token_name);
  scanner_->expectToken(token_semicolon);

  std::unique_ptr<TableDefinition> dropped;
  for (auto before = catalog_.before_begin(), it = catalog_.begin(); it != catalog_.end();
       before = it++) {
    if ((*it)->table_name == name) {
      dropped = std::move(*it);
      catalog_.erase_after(before);
      break;
    }
  }
  dropTable(std::move(dropped), paths_.dataDirectory);
  answer += "OK\r\n";
}

void Parser::commandAdd(StringBuffer& answer) {
  requireLevel(2);
  // A failed index entry ends the request where its statement stood, as if
  // it had been entered before the statement's answer.
  IndexEntryPipeline pipeline;
  auto allEntered = [&] {
    if (std::optional<IndexEntryPipeline::Failure> failure = pipeline.finish()) {
      answer.resize(failure->mark.answerLength);
      *scanner_ = failure->mark.scanner;
      std::rethrow_exception(failure->error);
    }
  };
  try {
    addStatements(answer, pipeline);
  } catch (...) {
    allEntered();
    throw;
  }
  allEntered();
}

void Parser::addStatements(StringBuffer& answer, IndexEntryPipeline& pipeline) {
  StatementLookahead lookahead(catalog_, skipAddStatement);
  uint64_t statements = 0;
  while (scanner_->isKeyword("add") && !pipeline.failed()) {
    AddStatement statement = readAddStatement(*scanner_);
    lookahead.afterReading(++statements, statement.replacing.has_value(), *scanner_);
    TableDefinition* table = findTableByName(catalog_, statement.tableName);
    if (table == nullptr) {
      throw SemanticError(oem(texts::kTable) + statement.tableName + oem(texts::kDoesNotExist));
    }
    validateDocument(statement.document, *table);
    // What the document may cost the indexes is settled before anything of
    // it is stored. A replayed add was taken when it ran, whatever the limit
    // of this start: it must have the same effect again.
    const uint64_t keyLimit = maxDocumentKeys();
    if (!replaying_ && documentKeysBound(*table, statement.document) > keyLimit &&
        countDocumentKeys(*table, statement.document, keyLimit) > keyLimit) {
      throw SemanticError(oem(texts::kTooManyDocumentKeys) + decimal(keyLimit));
    }
    openTableFiles(*table, paths_.dataDirectory, false);
    StringBuffer text;
    printDocument(statement.document, text);
    std::shared_ptr<ReplacedVersion> replaced;
    if (statement.replacing) {
      replaced = checkReplaced(*table, *statement.replacing);
    }

    // From here on the statement changes the table.
    const uint32_t number = reserveDocumentNumber(*table);
    if (replaced) {
      markReplaced(*table, replaced->number);
      rewriteMetaText(*table, replaced->number, *withReplacedBy(replaced->meta, number));
    }
    writeDocumentText(*table, number, text);
    appendMetaText(*table, number,
                   buildMetaText(origin_.user, static_cast<std::time_t>(origin_.startTime),
                                 replaced ? std::optional(replaced->number) : std::nullopt));
    std::vector<IndexEntries> entries =
        replaced ? replacementEntries(*table, statement.document, number, replaced->document,
                                      replaced->number)
                 : documentEntries(*table, statement.document, number, false);
    enterOrQueue(std::move(entries), replaced, pipeline, StatementMark{*scanner_, answer.size()});

    answer += "OK\r\ndocument ";
    appendDecimal(answer, number);
    answer += "\r\n";
  }
}
