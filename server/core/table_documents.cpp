// The documents of a table: store calls with their failures turned into
// request errors, the meta text of a version, and a document's index keys.
#include "core/table_documents.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "lang/errors.h"
#include "lang/quoted_value.h"
#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/key_batch.h"
#include "storage/merge_index.h"
#include "storage/word_splitter.h"

namespace table_documents {
namespace {

constexpr std::string_view kMetaEnd = "};\r\n";

[[noreturn]] void storeFailed() { throw DiskOrMemoryError(texts::oem(texts::kDatabaseError)); }
[[noreturn]] void indexFailed() { throw DiskOrMemoryError(texts::oem(texts::kIndexError)); }

void check(int32_t result) {
  if (result != database_file::result_ok) storeFailed();
}

database_file& documents(const TableDefinition& table) { return *table.data_file; }
database_file& metas(const TableDefinition& table) { return *table.meta_file; }

std::optional<std::string> readRecord(database_file& store, uint32_t number) {
  uint32_t length = 0;
  int32_t result = store.getRecordLength(number, length);
  if (result == database_file::result_bad_number) return std::nullopt;
  check(result);
  std::string bytes(length, '\0');
  check(store.readRecord(number, bytes.data()));
  return bytes;
}

// The batch that index_batcher gathers into. It is kept from one document
// to the next, so that its memory is taken once and not again for every
// document and index; after a document that made it grow past kKeptBatchBytes
// it is given back.
constexpr size_t kKeptBatchBytes = size_t{1} << 20;

key_batch& reusedBatch() {
  thread_local key_batch batch;
  return batch;
}

// Gathers keys into a batch for one index and hands it over a piece at a
// time, so that the memory a withdrawal takes stays bounded even for a
// document of an earlier server with millions of keys. Pieces go in in
// order, which gives what adding the entries one by one would. The keys of
// several documents may go into one batch, each under its own data word.
// One batcher at a time on each thread: they share the thread's reused batch.
class index_batcher final : public key_receiver {
 public:
  static constexpr uint32_t kPiece = 1u << 16;

  explicit index_batcher(merge_index& index) : index_(index), batch_(reusedBatch()) {
    batch_.clear();
  }
  ~index_batcher() {
    batch_.clear();
    if (batch_.heldBytes() > kKeptBatchBytes) batch_ = key_batch();
  }
  index_batcher(const index_batcher&) = delete;
  index_batcher& operator=(const index_batcher&) = delete;

  // The data word of the keys taken from now on.
  void setWord(uint32_t word) { word_ = word; }
  bool take(key_ptr key) override {
    batch_.add(key, word_);
    if (batch_.count() >= kPiece) flush();
    return true;
  }
  void flush() {
    if (batch_.isEmpty()) return;
    storage_error error = em_no_errors;
    index_.add(batch_, error);
    if (error != em_no_errors) indexFailed();
    batch_.clear();
  }

 private:
  merge_index& index_;
  key_batch& batch_;
  uint32_t word_ = 0;
};

// Counts keys and stops the splitting once the count passes a limit.
class key_counter final : public key_receiver {
 public:
  explicit key_counter(uint64_t limit) : limit_(limit) {}
  bool take(key_ptr) override { return ++count_ <= limit_; }
  uint64_t count() const { return count_; }
  bool over() const { return count_ > limit_; }

 private:
  uint64_t limit_;
  uint64_t count_ = 0;
};

bool earlierRuleForAdditions = false;
uint64_t documentKeyLimit = kDefaultMaxDocumentKeys;

}  // namespace

DocumentState documentState(const TableDefinition& table, uint32_t number) {
  bool deleted = false;
  int32_t result = documents(table).isDeleted(number, deleted);
  if (result == database_file::result_bad_number) return DocumentState::missing;
  check(result);
  return deleted ? DocumentState::replaced : DocumentState::current;
}

std::optional<std::string> readDocumentText(const TableDefinition& table, uint32_t number) {
  return readRecord(documents(table), number);
}

std::optional<std::string> readMetaText(const TableDefinition& table, uint32_t number) {
  return readRecord(metas(table), number);
}

DocumentMembersList parseStoredDocument(const std::string& text) {
  try {
    Scanner scanner(text);
    scanner.next();
    return parseDocument(scanner);
  } catch (const PositionedError&) {
  } catch (const SemanticError&) {
  }
  storeFailed();
}

DocumentCounts documentCounts(const TableDefinition& table) {
  DocumentCounts counts;
  check(documents(table).getLength(counts.stored, counts.current));
  return counts;
}

uint32_t reserveDocumentNumber(const TableDefinition& table) {
  uint32_t number = 0;
  check(documents(table).addRecord(nullptr, 0, number));
  return number;
}

void writeDocumentText(const TableDefinition& table, uint32_t number, ConstString text) {
  check(documents(table).rewriteRecord(number, text.data(), static_cast<uint32_t>(text.size())));
}

void markReplaced(const TableDefinition& table, uint32_t number) {
  check(documents(table).deleteRecord(number));
}

void rewriteMetaText(const TableDefinition& table, uint32_t number, ConstString text) {
  check(metas(table).rewriteRecord(number, text.data(), static_cast<uint32_t>(text.size())));
}

void appendMetaText(const TableDefinition& table, uint32_t number, ConstString text) {
  uint32_t stored = 0;
  check(metas(table).addRecord(text.data(), static_cast<uint32_t>(text.size()), stored));
  // The two stores out of step would pair documents with foreign versions.
  if (stored != number) storeFailed();
}

std::string buildMetaText(std::string_view userName, std::time_t createdAt,
                          std::optional<uint32_t> replaced) {
  std::tm utc{};
  gmtime_r(&createdAt, &utc);
  ParsedDateTime at;
  at.date.day = static_cast<uint8_t>(utc.tm_mday);
  at.date.month = static_cast<uint8_t>(utc.tm_mon + 1);
  at.date.year = static_cast<uint16_t>(utc.tm_year + 1900);
  at.time.hour = static_cast<uint8_t>(utc.tm_hour);
  at.time.minute = static_cast<uint8_t>(utc.tm_min);
  at.time.second = static_cast<uint8_t>(utc.tm_sec);

  std::string text = "document {\r\n   usercreated = ";
  appendQuoted(text, userName);
  text += ";\r\n   creationtime = ";
  appendQuoted(text, dateTimeText(at));
  text += ";\r\n   replaced = ";
  appendQuoted(text, replaced ? decimal(*replaced) : std::string("none"));
  text += ";\r\n";
  text += kMetaEnd;
  return text;
}

bool isMetaText(std::string_view text) { return text.ends_with(kMetaEnd); }

std::optional<std::string> withReplacedBy(std::string_view metaText, uint32_t successor) {
  if (!isMetaText(metaText)) return std::nullopt;
  std::string text(metaText.substr(0, metaText.size() - kMetaEnd.size()));
  text += "   replacedby = ";
  appendQuoted(text, decimal(successor));
  text += ";\r\n";
  text += kMetaEnd;
  return text;
}

void forEachIndexedValue(
    const TableDefinition& table, const DocumentMembersList& document,
    const std::function<void(const FieldDefinition&, const DocumentField&)>& visit) {
  auto offer = [&](const FieldDefinition& definition, const DocumentField& field) {
    if (!field.null && !definition.indexes.empty()) visit(definition, field);
  };
  for (const DocumentMember* member : inDeclarationOrder(document)) {
    const TableMember* definition = findMember(table, member->name());
    if (definition == nullptr) continue;  // the document was validated against the table
    if (member->field && definition->field) {
      offer(*definition->field, *member->field);
    } else if (member->group && definition->group) {
      for (const DocumentField* field : inDeclarationOrder(member->group->members)) {
        const FieldDefinition* fieldDefinition = findGroupField(*definition->group, field->name);
        if (fieldDefinition != nullptr) offer(*fieldDefinition, *field);
      }
    }
  }
}

std::vector<IndexValues> valuesByIndex(const TableDefinition& table,
                                       const DocumentMembersList& document) {
  std::vector<IndexValues> grouped;
  forEachIndexedValue(table, document, [&](const FieldDefinition& field, const DocumentField& value) {
    for (const IndexDefinition& index : field.indexes) {
      auto known = std::find_if(grouped.begin(), grouped.end(),
                                [&](const IndexValues& g) { return g.index == &index; });
      if (known == grouped.end()) {
        known = grouped.insert(grouped.end(), IndexValues{&field, &index, {}});
      }
      known->values.push_back(value.value);
    }
  });
  return grouped;
}

void indexValuesKeys(const IndexValues& values, key_rule rule, key_receiver& receiver) {
  for (ConstString value : values.values) {
    valueKeys(values.index->kind(), values.index->nearFactor(), values.field->type, value,
              receiver, rule);
  }
}

key_rule enteredRule(const IndexValues& values, uint32_t number) {
  storage_error error = em_no_errors;
  const key_rule rule = enteredRule(*values.index->index, values.index->kind(),
                                    values.field->type, values.values, number, error);
  if (error != em_no_errors) indexFailed();
  return rule;
}

uint64_t countDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                           uint64_t limit) {
  key_counter counter(limit);
  for (const IndexValues& values : valuesByIndex(table, document)) {
    if (counter.over()) break;
    for (ConstString value : values.values) {
      if (counter.over()) break;
      valueKeys(values.index->kind(), values.index->nearFactor(), values.field->type, value,
                counter);
    }
  }
  return counter.count();
}

namespace {

// Document numbers stay below 2^30 in every index (data word = number x 2 +
// removal flag): a piece of a larger number has no data word.
bool hasDataWord(const IndexEntries::Piece& piece) { return piece.number < max_document_count; }
uint32_t dataWord(const IndexEntries::Piece& piece) {
  return piece.number * 2 + (piece.removed ? 1u : 0u);
}

// Hands the keys of one piece to the batcher, under the data word of its
// document: a new version under the rule of the entries, a withdrawn one
// under the rule it was entered under.
void batchPieceKeys(index_batcher& batcher, const IndexEntries& entries,
                    const IndexEntries::Piece& piece) {
  if (!hasDataWord(piece)) indexFailed();
  const key_rule rule =
      piece.removed ? enteredRule(piece.values, piece.number) : entries.additionRule;
  batcher.setWord(dataWord(piece));
  indexValuesKeys(piece.values, rule, batcher);
}

key_rule additionRule() { return earlierRuleForAdditions ? key_rule::earlier : key_rule::current; }

IndexEntries entriesOf(IndexValues values, uint32_t number, bool removed) {
  IndexEntries entries;
  entries.index = values.index->index.get();
  entries.additionRule = additionRule();
  entries.pieces.push_back({std::move(values), number, removed});
  return entries;
}

}  // namespace

uint64_t documentKeysBound(const TableDefinition& table, const DocumentMembersList& document) {
  uint64_t bound = 0;
  forEachIndexedValue(table, document, [&](const FieldDefinition& field, const DocumentField& value) {
    // A text of L bytes has at most L words, of L letters together.
    const uint64_t length = value.value.size();
    for (const IndexDefinition& index : field.indexes) {
      if (field.type != type_text) {
        bound += 1;
        continue;
      }
      switch (index.kind()) {
        case kind_whole: bound += 1; break;
        case kind_words: bound += length; break;
        // The empty key and one key per letter of each word.
        case kind_words_prefix:
        case kind_words_suffix: bound += 2 * length; break;
        // The empty key and the n(n + 1)/2 substrings of a word's first
        // n <= 250 letters, n(n + 1)/2 <= 126 n.
        case kind_words_substr: bound += 127 * length; break;
        // Each word with each of the near factor + 1 words before it.
        case kind_words_near:
          bound += (static_cast<uint64_t>(index.nearFactor()) + 1) * length;
          break;
      }
    }
  });
  return bound;
}

std::vector<IndexEntries> documentEntries(const TableDefinition& table,
                                          const DocumentMembersList& document, uint32_t number,
                                          bool removed) {
  std::vector<IndexEntries> all;
  for (IndexValues& values : valuesByIndex(table, document)) {
    all.push_back(entriesOf(std::move(values), number, removed));
  }
  return all;
}

std::vector<IndexEntries> replacementEntries(const TableDefinition& table,
                                             const DocumentMembersList& added,
                                             uint32_t addedNumber,
                                             const DocumentMembersList& withdrawn,
                                             uint32_t withdrawnNumber) {
  // The two documents have different numbers, so no entry of one overrides
  // an entry of the other: one batch per index holds both, in the order the
  // two separate calls would enter them.
  std::vector<IndexEntries> all = documentEntries(table, added, addedNumber, false);
  for (IndexValues& old : valuesByIndex(table, withdrawn)) {
    auto same = std::find_if(all.begin(), all.end(), [&](const IndexEntries& entries) {
      return entries.index == old.index->index.get();
    });
    if (same == all.end()) {
      all.push_back(entriesOf(std::move(old), withdrawnNumber, true));
    } else {
      same->pieces.push_back({std::move(old), withdrawnNumber, true});
    }
  }
  return all;
}

void prepareEntries(const IndexEntries& entries, PreparedEntries& prepared) {
  // Gathers into the batch and stops once it holds too much to keep.
  class gatherer final : public key_receiver {
   public:
    explicit gatherer(key_batch& batch) : batch_(batch) {}
    void setWord(uint32_t word) { word_ = word; }
    bool take(key_ptr key) override {
      batch_.add(key, word_);
      full_ = batch_.heldBytes() > PreparedEntries::kMaxHeldBytes;
      return !full_;
    }
    bool full() const { return full_; }

   private:
    key_batch& batch_;
    uint32_t word_ = 0;
    bool full_ = false;
  };
  prepared.ready = false;
  prepared.batch.clear();
  gatherer keys(prepared.batch);
  for (const IndexEntries::Piece& piece : entries.pieces) {
    // What entering would refuse is left to it.
    if (!hasDataWord(piece)) return;
    keys.setWord(dataWord(piece));
    indexValuesKeys(piece.values, piece.removed ? key_rule::current : entries.additionRule, keys);
    if (keys.full()) {
      prepared.batch = key_batch();
      return;
    }
  }
  prepared.batch.sort();
  prepared.ready = true;
}

void enterEntries(const IndexEntries& entries, PreparedEntries* prepared) {
  // Keys prepared for a withdrawn version apply when it went in under the
  // current rule, as every version does that this server entered.
  bool usePrepared = prepared != nullptr && prepared->ready;
  for (const IndexEntries::Piece& piece : entries.pieces) {
    if (!usePrepared) break;
    if (piece.removed) usePrepared = enteredRule(piece.values, piece.number) == key_rule::current;
  }
  if (usePrepared) {
    storage_error error = em_no_errors;
    entries.index->add(prepared->batch, error);
    if (error != em_no_errors) indexFailed();
    return;
  }
  index_batcher batcher(*entries.index);
  for (const IndexEntries::Piece& piece : entries.pieces) batchPieceKeys(batcher, entries, piece);
  batcher.flush();
}

void enterDocumentKeys(const TableDefinition& table, const DocumentMembersList& document,
                       uint32_t number, bool removed) {
  for (const IndexEntries& entries : documentEntries(table, document, number, removed)) {
    enterEntries(entries);
  }
}

void enterReplacementKeys(const TableDefinition& table, const DocumentMembersList& added,
                          uint32_t addedNumber, const DocumentMembersList& withdrawn,
                          uint32_t withdrawnNumber) {
  for (const IndexEntries& entries :
       replacementEntries(table, added, addedNumber, withdrawn, withdrawnNumber)) {
    enterEntries(entries);
  }
}

void enterUnderEarlierRuleForTesting(bool on) { earlierRuleForAdditions = on; }

void setMaxDocumentKeys(uint64_t limit) { documentKeyLimit = limit; }
uint64_t maxDocumentKeys() { return documentKeyLimit; }

}  // namespace table_documents
