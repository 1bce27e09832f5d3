// The documents of a table as the commands see them: the document store
// (TABLE.table) and the version store (TABLE.meta) kept in step, record n of
// one belonging to record n of the other; the meta text of a version; and
// the index entries of a document's values. Every storage failure throws
// DiskOrMemoryError ("ошибка работы с БД" for the stores, "ошибка работы с
// индексом" for the indexes). The table's files must be open.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/const_string.h"
#include "lang/document.h"
#include "lang/table_definition.h"
#include "storage/key_batch.h"
#include "storage/word_splitter.h"

namespace table_documents {

// Where a document number stands in a table.
enum class DocumentState { missing, current, replaced };

// Asks the document store; `missing` when the number is not below its
// record count.
DocumentState documentState(const TableDefinition& table, uint32_t number);

// The stored bytes of a document text or of a meta text; std::nullopt when
// the number is not below the store's record count.
std::optional<std::string> readDocumentText(const TableDefinition& table, uint32_t number);
std::optional<std::string> readMetaText(const TableDefinition& table, uint32_t number);

// Parses a stored document text (which must outlive the result); a text
// that does not parse is a damaged store.
DocumentMembersList parseStoredDocument(const std::string& text);

// Counts of the document store: every stored version, and the current ones.
struct DocumentCounts {
  uint32_t stored = 0;
  uint32_t current = 0;
};
DocumentCounts documentCounts(const TableDefinition& table);

// Reserves the next document number with an empty record.
uint32_t reserveDocumentNumber(const TableDefinition& table);
// Puts the text under a reserved number.
void writeDocumentText(const TableDefinition& table, uint32_t number, ConstString text);
// Marks a document as replaced by a later version.
void markReplaced(const TableDefinition& table, uint32_t number);
// Replaces the meta text of an existing number.
void rewriteMetaText(const TableDefinition& table, uint32_t number, ConstString text);
// Appends the meta text of a new document; it must land under `number`.
void appendMetaText(const TableDefinition& table, uint32_t number, ConstString text);

// The meta text of a new version: its creator, its creation time (UTC) and
// the number it replaces, if any.
std::string buildMetaText(std::string_view userName, std::time_t createdAt,
                          std::optional<uint32_t> replaced);
// True when the text ends as every meta text does, so a successor line can
// be put before its last line.
bool isMetaText(std::string_view text);
// The meta text with the line naming the successor added before its last
// line; std::nullopt when the text does not end as a meta text does.
std::optional<std::string> withReplacedBy(std::string_view metaText, uint32_t successor);

// Calls `visit` with every non-null value of the document (top level and
// every block of every group) whose field has indexes, in document order.
void forEachIndexedValue(
    const TableDefinition& table, const DocumentMembersList& document,
    const std::function<void(const FieldDefinition&, const DocumentField&)>& visit);

// The non-null values of a document for one index, in document order.
struct IndexValues {
  const FieldDefinition* field = nullptr;
  const IndexDefinition* index = nullptr;
  std::vector<ConstString> values;  // views into the document's text
};
// The values of the document grouped by the indexes they go into.
std::vector<IndexValues> valuesByIndex(const TableDefinition& table,
                                       const DocumentMembersList& document);

// Hands every key of the values to the receiver, made under the rule.
void indexValuesKeys(const IndexValues& values, key_rule rule, key_receiver& receiver);

// The rule under which document `number` was entered into the index with
// these values (word_splitter.h: enteredRule). A document entered by an
// earlier server may hold keys the current rule no longer makes.
key_rule enteredRule(const IndexValues& values, uint32_t number);

// Counts the keys that the document makes in all its indexes (under the
// current rule, a key repeated in the values counted each time), but stops
// counting past `limit`: the answer is at most limit + 1, found in time
// bounded by the limit and the length of the text.
uint64_t countDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                           uint64_t limit);

// A bound on that count found from the lengths of the values alone, without
// cutting them into words: at least the count, so a document whose bound is
// within the limit needs no counting.
uint64_t documentKeysBound(const TableDefinition& table, const DocumentMembersList& document);

// The entries one statement makes in one index: the keys of each piece's
// values, entered together in one batch in the order of the pieces, each
// piece under the data word of its document number and removal flag. A new
// version goes in under the current rule; a withdrawn version, with the
// removal flag, under the rule it was entered under in the index, so that
// every key it was entered under is withdrawn. The values are views into the
// documents' texts, which must outlive the entries.
struct IndexEntries {
  struct Piece {
    IndexValues values;
    uint32_t number = 0;
    bool removed = false;
  };
  merge_index* index = nullptr;
  key_rule additionRule = key_rule::current;
  std::vector<Piece> pieces;
};

// The entries of every indexed, non-null value of the document (top level
// and every block of every group), one element per index it has values for.
std::vector<IndexEntries> documentEntries(const TableDefinition& table,
                                          const DocumentMembersList& document, uint32_t number,
                                          bool removed);

// The entries of the new version `added` and then of the version `withdrawn`
// that it replaces (with the removal flag), both documents' keys of one index
// in one element.
std::vector<IndexEntries> replacementEntries(const TableDefinition& table,
                                             const DocumentMembersList& added,
                                             uint32_t addedNumber,
                                             const DocumentMembersList& withdrawn,
                                             uint32_t withdrawnNumber);

// The keys of entries cut and sorted ahead, on any thread and in any order,
// so that entering them is left with the index's own work. The keys of a
// withdrawn version are cut under the current rule, which entering checks
// first. Not ready when the entries are too many to hold ahead.
struct PreparedEntries {
  static constexpr size_t kMaxHeldBytes = size_t{64} << 10;
  key_batch batch;
  bool ready = false;
};
void prepareEntries(const IndexEntries& entries, PreparedEntries& prepared);

// Enters them into their index, with their prepared keys if those are ready
// and still apply. Only that index is read and written (besides the shared
// caches, which lock themselves), so the entries of different indexes may go
// in on different threads at once; those of one index must go in one at a
// time, in the order they were made.
void enterEntries(const IndexEntries& entries, PreparedEntries* prepared = nullptr);

// documentEntries and replacementEntries, entered at once.
void enterDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                       uint32_t number, bool removed);
void enterReplacementKeys(const TableDefinition& table, const DocumentMembersList& added,
                          uint32_t addedNumber, const DocumentMembersList& withdrawn,
                          uint32_t withdrawnNumber);

// Tests only: new versions are entered under the earlier rule, as an earlier
// server entered them, while `on` (tests build indexes of earlier servers).
void enterUnderEarlierRuleForTesting(bool on);

// The most index keys one document may make, counted as countDocumentKeys
// does: a document that would make more is refused before anything of it is
// stored. Set once at start-up (--max-document-keys).
inline constexpr uint64_t kDefaultMaxDocumentKeys = 1000000;
void setMaxDocumentKeys(uint64_t limit);
uint64_t maxDocumentKeys();

}  // namespace table_documents
