// The read commands: `get` and its forms, chosen by the word after `get`:
// the catalog listings, a table's structure and length, and document clauses
// (a document's text, its length, its meta text, or some of its members).
// While one clause runs, the stored documents of the later ones are read
// ahead in the background (core/statement_lookahead.h).
#include <exception>
#include <map>
#include <set>
#include <unordered_set>

#include "core/parser.h"
#include "core/statement_lookahead.h"
#include "core/table_documents.h"
#include "base/texts.h"
#include "lang/document.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/table_files.h"

namespace {

using texts::oem;
using namespace table_documents;

// Users of this level and above read replaced documents.
constexpr uint32_t kReplacedReaderLevel = 3;

TableDefinition& tableNamed(const TableDefinitionsList& catalog, const std::string& name) {
  TableDefinition* table = findTableByName(catalog, name);
  if (table == nullptr) throw SemanticError(oem(texts::kTable) + name + oem(texts::kNotFoundFeminine));
  return *table;
}

void appendCountLine(StringBuffer& out, unsigned long long count) {
  appendDecimal(out, count);
  out += "\r\n";
}

// ---- document clauses ------------------------------------------------------

enum class ClauseEnd { text, length, meta, only };

// The members named after `only`: whole top-level fields and groups, and
// single fields of groups.
struct MemberList {
  std::set<std::string, std::less<>> whole;
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> groupFields;
};

struct DocumentClause {
  uint32_t number = 0;
  TableDefinition* table = nullptr;
  ClauseEnd end = ClauseEnd::text;
  MemberList members;
};

[[noreturn]] void memberNotFound(const TableDefinition& table, const std::string& reference) {
  throw SemanticError(oem(texts::kMemberName) + reference + oem(texts::kInTable) +
                      table.table_name + oem(texts::kNotFoundNeuter));
}

// `only` member list: references separated by `,`, then `;`; a trailing
// comma is allowed.
MemberList readMemberList(Scanner& scanner, const TableDefinition& table) {
  MemberList list;
  while (scanner.token != token_semicolon) {
    const std::string name = scanner.expectName(texts::kOfFieldOrGroup);
    const TableMember* member = findMember(table, name);
    if (member == nullptr) memberNotFound(table, name);
    if (member->group && scanner.token == token_dot) {
      scanner.next();
      const std::string field = scanner.expectName(texts::kOfField);
      if (findGroupField(*member->group, field) == nullptr) memberNotFound(table, name + "." + field);
      list.groupFields[name].insert(field);
    } else {
      list.whole.insert(name);
    }
    if (scanner.token != token_comma) break;
    scanner.next();
  }
  scanner.expectToken(token_semicolon);
  return list;
}

DocumentClause readDocumentClause(Scanner& scanner, const TableDefinitionsList& catalog) {
  DocumentClause clause;
  scanner.expectKeyword("document");
  clause.number = scanner.number;
  scanner.expectToken(token_number);
  scanner.expectKeyword("from");
  scanner.expectKeyword("table");
  clause.table = &tableNamed(catalog, scanner.expectName(texts::kOfTable));
  if (scanner.isKeyword("length")) {
    scanner.next();
    clause.end = ClauseEnd::length;
  } else if (scanner.isKeyword("meta")) {
    scanner.next();
    clause.end = ClauseEnd::meta;
  } else if (scanner.isKeyword("only")) {
    scanner.next();
    clause.end = ClauseEnd::only;
    clause.members = readMemberList(scanner, *clause.table);
    return clause;
  }
  scanner.expectToken(token_semicolon);
  return clause;
}

// Moves the scanner over one document clause of a get, token by token,
// without looking anything up: the table and number it names, and the store
// its ending reads (the version store for meta, only the record table for
// length, the document store otherwise).
bool skipDocumentClause(Scanner& scanner, LookaheadTarget& target) {
  try {
    scanner.expectKeyword("document");
    const uint32_t number = scanner.number;
    scanner.expectToken(token_number);
    scanner.expectKeyword("from");
    scanner.expectKeyword("table");
    target.tableName = scanner.expectName(texts::kOfTable);
    target.number = number;
    target.documentStore = !scanner.isKeyword("meta");
    target.versionStore = scanner.isKeyword("meta");
    if (scanner.isKeyword("length")) target.number.reset();
    if (scanner.token != token_semicolon) scanner.next();
    // A member list names members only: it holds no semicolon.
    while (scanner.token != token_semicolon) {
      if (scanner.token == token_end) return false;
      scanner.next();
    }
    scanner.next();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

[[noreturn]] void documentMissing(const DocumentClause& clause) {
  throw SemanticError(oem(texts::kDocumentNumber) + decimal(clause.number) +
                      oem(texts::kMissingFromTable) + clause.table->table_name);
}

// Keeps the named members of a document in their stored order; a name met
// twice at one level is refused as in any document.
DocumentMembersList restrictDocument(const DocumentMembersList& document, const MemberList& list) {
  DocumentMembersList kept;
  std::unordered_set<std::string> fieldNames;
  std::unordered_set<std::string> groupNames;
  auto keepField = [](const DocumentField& field, std::unordered_set<std::string>& names) {
    if (!names.insert(field.name).second) throw SemanticError(oem(texts::kDocDuplicateField));
    return std::make_unique<DocumentField>(field);
  };
  for (const DocumentMember* member : inDeclarationOrder(document)) {
    if (member->field) {
      if (!list.whole.contains(member->field->name)) continue;
      if (groupNames.contains(member->field->name)) throw SemanticError(oem(texts::kDocDuplicateField));
      DocumentMember copy;
      copy.field = keepField(*member->field, fieldNames);
      kept.push_front(std::move(copy));
      continue;
    }
    const DocumentGroup& group = *member->group;
    const bool wholeGroup = list.whole.contains(group.name);
    auto selected = list.groupFields.find(group.name);
    if (!wholeGroup && selected == list.groupFields.end()) continue;
    if (fieldNames.contains(group.name)) throw SemanticError(oem(texts::kDocFieldGroupClash));
    groupNames.insert(group.name);
    DocumentMember copy;
    copy.group = std::make_unique<DocumentGroup>();
    copy.group->name = group.name;
    std::unordered_set<std::string> blockNames;
    for (const DocumentField* field : inDeclarationOrder(group.members)) {
      if (!wholeGroup && !selected->second.contains(field->name)) continue;
      copy.group->members.push_front(*keepField(*field, blockNames));
    }
    kept.push_front(std::move(copy));
  }
  return kept;
}

// The output of one clause.
void runDocumentClause(const DocumentClause& clause, uint32_t userLevel, StringBuffer& out) {
  const TableDefinition& table = *clause.table;
  const bool readsText = clause.end == ClauseEnd::text || clause.end == ClauseEnd::only;
  if (readsText && userLevel < kReplacedReaderLevel) {
    switch (documentState(table, clause.number)) {
      case DocumentState::missing: documentMissing(clause);
      case DocumentState::replaced: throw SemanticError(oem(texts::kNoRightsDeleted));
      case DocumentState::current: break;
    }
  }
  std::optional<std::string> stored = clause.end == ClauseEnd::meta
                                          ? readMetaText(table, clause.number)
                                          : readDocumentText(table, clause.number);
  if (!stored) documentMissing(clause);
  requireAnswerRoom(out.size(), stored->size());
  switch (clause.end) {
    case ClauseEnd::length: appendCountLine(out, stored->size()); return;
    case ClauseEnd::meta:
    case ClauseEnd::text: out += *stored; return;
    case ClauseEnd::only:
      // A restricted document prints no longer than the stored one.
      printDocument(restrictDocument(parseStoredDocument(*stored), clause.members), out);
      return;
  }
}

}  // namespace

void Parser::commandGet(StringBuffer& answer) {
  requireLevel(1);
  scanner_->next();
  if (scanner_->isKeyword("users")) {
    commandGetUsers(answer);
  } else if (scanner_->isKeyword("table")) {
    commandGetTable(answer);
  } else if (scanner_->isKeyword("document")) {
    commandGetDocuments(answer);
  } else if (scanner_->isKeyword("index")) {
    commandGetIndex(answer);
  } else {
    scanner_->positionedError(texts::oem(texts::kExpectGetForm));
  }
}

void Parser::commandGetTable(StringBuffer& answer) {
  Scanner& scanner = *scanner_;
  scanner.expectKeyword("table");
  // `names` and `structures` are listings unless a table form follows: then
  // they name a table.
  std::string name;
  const bool names = scanner.isKeyword("names");
  if (names || scanner.isKeyword("structures")) {
    name = scanner.nameView();
    scanner.next();
    if (!scanner.isKeyword("structure") && !scanner.isKeyword("length")) {
      StringBuffer listing;
      size_t count = 0;
      if (scanner.token == token_semicolon) {
        if (names) {
          count = static_cast<size_t>(printTableNames(catalog_, listing));
        } else {
          for (const auto* table : inDeclarationOrder(catalog_)) {
            printStructure(**table, listing);
            ++count;
          }
        }
      } else if (names && scanner.isKeyword("aliases")) {
        scanner.next();
        count = static_cast<size_t>(printAliases(catalog_, listing));
      } else {
        throw SemanticError(oem(texts::kExpectListForm));
      }
      scanner.expectToken(token_semicolon);
      answer += "OK\r\n";
      appendCountLine(answer, count);
      answer += listing;
      return;
    }
  } else {
    name = scanner.expectName(texts::kOfTable);
  }

  TableDefinition& table = tableNamed(catalog_, name);
  if (scanner.isKeyword("structure")) {
    scanner.next();
    scanner.expectToken(token_semicolon);
    answer += "OK\r\n";
    printStructure(table, answer);
  } else if (scanner.isKeyword("length")) {
    scanner.next();
    scanner.expectToken(token_semicolon);
    openTableFiles(table, paths_.dataDirectory, false);
    const DocumentCounts counts = documentCounts(table);
    answer += "OK\r\n";
    appendCountLine(answer, counts.current);
    appendCountLine(answer, counts.stored);
  } else {
    throw SemanticError(oem(texts::kExpectTableForm));
  }
}

void Parser::commandGetDocuments(StringBuffer& answer) {
  // Built aside: a failing clause leaves nothing but its error.
  StringBuffer out;
  // The documents of the later clauses are read ahead while this one runs.
  StatementLookahead lookahead(catalog_, skipDocumentClause);
  uint64_t clauses = 0;
  do {
    const DocumentClause clause = readDocumentClause(*scanner_, catalog_);
    openTableFiles(*clause.table, paths_.dataDirectory, false);
    lookahead.afterReading(++clauses, true, *scanner_);
    runDocumentClause(clause, origin_.level, out);
  } while (scanner_->isKeyword("document"));
  answer += "OK\r\n";
  answer += out;
}
