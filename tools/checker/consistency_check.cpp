// The consistency check: loads the catalog as the server does, opens each
// table's files, reads every document and meta record in number order, and
// digests the index entries the documents call for; walks every index once
// per mode in key order and digests what it holds; where the digests of a
// bucket of keys differ, reads the documents again for the exact entries of
// those keys only and compares them key by key with a second walk, naming
// every disagreement.
#include "checker/consistency_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "base/codepage.h"
#include "checker/check_progress.h"
#include "checker/entry_fingerprint.h"
#include "core/parser.h"
#include "core/table_documents.h"
#include "lang/document.h"
#include "lang/errors.h"
#include "lang/scanner.h"
#include "storage/database_file.h"
#include "storage/disk_or_memory_error.h"
#include "storage/index_search.h"
#include "storage/merge_index.h"
#include "storage/table_files.h"
#include "storage/word_splitter.h"

namespace {

// A stored document's text parsed and checked against its table; throws
// what the parser or the check throws.
DocumentMembersList parsedDocument(const std::string& text, const TableDefinition& table) {
  Scanner scanner(text);
  scanner.next();
  DocumentMembersList document = parseDocument(scanner);
  validateDocument(document, table);
  return document;
}

constexpr int kModes[2] = {mode_current, mode_replaced};
constexpr const char* kModeNames[2] = {"current", "replaced"};
constexpr size_t kCurrent = 0;
constexpr size_t kReplaced = 1;
constexpr uint32_t kBatch = 1024;
// What one exact entry costs: its node in the key's set of documents and a
// share of the key's own node.
constexpr uint64_t kExactBytesPerEntry = 96;
constexpr size_t kBucketBytes = 32;
constexpr unsigned kMinBucketBits = 6;
constexpr unsigned kMaxBucketBits = 20;

// Texts of failures: exceptions of the language layer carry CP866 texts.
std::string describe(const std::exception& e) { return codepage::cp866ToUtf8(e.what()); }

std::string printable(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The hashes of the keys of one document's values for one index.
class KeyHashes : public key_receiver {
 public:
  explicit KeyHashes(std::vector<uint64_t>& into) : into_(into) {}
  bool take(key_ptr key) override {
    into_.push_back(EntryFingerprint::keyHash(keyBytes(key)));
    return true;
  }

 private:
  std::vector<uint64_t>& into_;
};

// The exact entries of the keys being compared, by key.
struct ExactKey {
  std::set<uint32_t> documents;
  bool seen = false;  // met in the index walk
};
using ExactEntries = std::map<std::string, ExactKey>;

class ExactKeys : public key_receiver {
 public:
  ExactKeys(ExactEntries& into, const EntryFingerprint& shape, const std::vector<bool>& selected,
            uint32_t number)
      : into_(into), shape_(shape), selected_(selected), number_(number) {}
  bool take(key_ptr key) override {
    const std::string_view bytes = keyBytes(key);
    if (selected_[shape_.bucketOf(EntryFingerprint::keyHash(bytes))]) {
      into_[std::string(bytes)].documents.insert(number_);
    }
    return true;
  }

 private:
  ExactEntries& into_;
  const EntryFingerprint& shape_;
  const std::vector<bool>& selected_;
  uint32_t number_;
};

// One index of the table and its two modes.
struct IndexState {
  IndexState(IndexDefinition& index, unsigned bucketBits)
      : definition(index),
        expected{EntryFingerprint(bucketBits), EntryFingerprint(bucketBits)},
        found{EntryFingerprint(bucketBits), EntryFingerprint(bucketBits)} {}

  IndexDefinition& definition;
  EntryFingerprint expected[2];
  EntryFingerprint found[2];
  bool walkFailed[2] = {false, false};
  bool failureReported[2] = {false, false};
  std::vector<bool> differing[2];
};

class TableCheck {
 public:
  TableCheck(TableDefinition& table, ConsistencyReport& report, const CheckOptions& options,
             CheckProgress& progress)
      : table_(table), report_(report), options_(options), progress_(progress) {}

  void run(const std::string& dataDirectory) {
    try {
      openTableFiles(table_, dataDirectory, false);
    } catch (const std::exception& e) {
      problem("cannot open its files: " + describe(e));
      return;
    }
    uint32_t count = 0;
    if (!checkCounts(count)) return;
    prepareIndexes();

    progress_.step("table " + table_.table_name + ": " + std::to_string(count) + " documents",
                   count);
    for (uint32_t number = 0; number < count; ++number) {
      if (!checkDocument(number)) return;
      progress_.advance(number + 1);
    }
    for (IndexState& index : indexes_) {
      for (size_t m : {kCurrent, kReplaced}) digestIndex(index, m);
    }
    compareExactly(count);
    report_.summary.push_back("table " + table_.table_name + ": " + std::to_string(count) +
                              " documents (" + std::to_string(current_) + " current, " +
                              std::to_string(count - current_) + " replaced), " +
                              std::to_string(indexes_.size()) + " indexes, " +
                              (problems_ == 0 ? "ok" : std::to_string(problems_) + " problems"));
    progress_.note(report_.summary.back());
  }

 private:
  void problem(const std::string& text) {
    ++problems_;
    if (problems_ <= options_.problemLimit) {
      report_.problems.push_back("table " + table_.table_name + ": " + text);
    }
  }

  template <class Visit>
  void walkIndexes(Visit&& visit) {
    for (TableMember* member : inDeclarationOrder(table_.members)) {
      if (member->field) {
        for (IndexDefinition* index : inDeclarationOrder(member->field->indexes)) visit(*index);
      } else {
        for (FieldDefinition* field : inDeclarationOrder(member->group->members)) {
          for (IndexDefinition* index : inDeclarationOrder(field->indexes)) visit(*index);
        }
      }
    }
  }

  // The digests take at most a quarter of the memory: as many buckets per
  // digest as fit, so that a damaged key drags as few others as possible
  // into the exact comparison.
  void prepareIndexes() {
    size_t count = 0;
    walkIndexes([&](IndexDefinition&) { ++count; });
    const size_t digests = std::max<size_t>(1, count * 4);
    unsigned bits = kMinBucketBits;
    while (bits < kMaxBucketBits &&
           digests * kBucketBytes * (size_t{2} << bits) <= options_.memoryBytes / 4) {
      ++bits;
    }
    indexes_.reserve(count);
    walkIndexes([&](IndexDefinition& index) {
      ordinal_[&index] = indexes_.size();
      indexes_.emplace_back(index, bits);
    });
  }

  bool checkCounts(uint32_t& count) {
    uint32_t live = 0, metaCount = 0, metaLive = 0;
    if (table_.data_file->getLength(count, live) != 0 ||
        table_.meta_file->getLength(metaCount, metaLive) != 0) {
      problem("the record counts cannot be read");
      return false;
    }
    if (count != metaCount) {
      problem("the document store holds " + std::to_string(count) + " records, the meta store " +
              std::to_string(metaCount));
      return false;
    }
    return true;
  }

  // Reads one document with its meta text and digests the index entries it
  // calls for; false when the store cannot be read any further.
  bool checkDocument(uint32_t number) {
    const std::string where = "document " + std::to_string(number) + ": ";
    std::optional<std::string> text, meta;
    table_documents::DocumentState state;
    try {
      state = table_documents::documentState(table_, number);
      text = table_documents::readDocumentText(table_, number);
      meta = table_documents::readMetaText(table_, number);
    } catch (const std::exception& e) {
      problem(where + "cannot be read: " + describe(e));
      return false;
    }
    if (!text || !meta || state == table_documents::DocumentState::missing) {
      problem(where + "missing below the record count");
      return true;
    }
    const bool replaced = state == table_documents::DocumentState::replaced;
    if (!replaced) ++current_;
    if (!table_documents::isMetaText(*meta)) {
      problem(where + "its meta text does not end as a meta text does");
    } else if ((meta->find("   replacedby = ") != std::string::npos) != replaced) {
      problem(where + (replaced ? "marked replaced but its meta text names no successor"
                                : "its meta text names a successor but it is not marked replaced"));
    }
    try {
      const DocumentMembersList document = parsedDocument(*text, table_);
      for (const table_documents::IndexValues& values :
           table_documents::valuesByIndex(table_, document)) {
        // The keys of the rule the document was entered under, as the
        // server decides when it withdraws a version.
        const key_rule rule = table_documents::enteredRule(values, number);
        hashes_.clear();
        KeyHashes keys(hashes_);
        table_documents::indexValuesKeys(values, rule, keys);
        // A word met twice in a document is one entry of the index.
        std::sort(hashes_.begin(), hashes_.end());
        hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
        EntryFingerprint& expected =
            indexes_[ordinal_.at(values.index)].expected[replaced ? kReplaced : kCurrent];
        for (uint64_t hash : hashes_) expected.add(hash, number);
      }
    } catch (const std::exception& e) {
      problem(where + "its text does not parse or fit the table: " + describe(e));
    }
    return true;
  }

  // Walks the index in one mode, in key order, and digests its entries.
  void digestIndex(IndexState& state, size_t m) {
    merge_index& index = *state.definition.index;
    EntryFingerprint& found = state.found[m];
    progress_.step("table " + table_.table_name + ": index " + state.definition.qualifiedName() +
                       " (" + kModeNames[m] + ")",
                   state.expected[m].entries());
    storage_error error = em_no_errors;
    uint32_t batch[kBatch];
    bool atEnd = index.seekFirst(kModes[m], error);
    while (!atEnd && error == em_no_errors) {
      const uint64_t hash = EntryFingerprint::keyHash(keyBytes(index.currentKey()));
      bool any = false;
      uint32_t last = 0;
      uint32_t got = 0;
      do {
        got = index.collectDocuments(batch, kBatch, error);
        for (uint32_t i = 0; i < got; ++i) {
          // Ascending: a number listed twice is one entry.
          if (any && batch[i] == last) continue;
          found.add(hash, batch[i]);
          last = batch[i];
          any = true;
        }
      } while (got == kBatch && error == em_no_errors);
      if (!any) found.markSuspect(hash);
      progress_.advance(found.entries());
      if (error == em_no_errors) atEnd = index.searchNext(error);
    }
    index.endSearch();
    state.walkFailed[m] = error != em_no_errors;
    state.differing[m] = state.expected[m].differingBuckets(found);
  }

  // The exact comparison of the buckets whose digests differ, in rounds of
  // at most half the memory each (one bucket at least per round).
  void compareExactly(uint32_t count) {
    struct Unit {
      size_t index;
      size_t mode;
      size_t bucket;  // SIZE_MAX: only a walk that failed, nothing to collect
      uint64_t cost;
    };
    std::vector<Unit> units;
    for (size_t i = 0; i < indexes_.size(); ++i) {
      const IndexState& state = indexes_[i];
      for (size_t m : {kCurrent, kReplaced}) {
        bool any = false;
        for (size_t b = 0; b < state.differing[m].size(); ++b) {
          if (!state.differing[m][b]) continue;
          any = true;
          const uint64_t entries = state.expected[m].entries(b) + state.found[m].entries(b);
          units.push_back(Unit{i, m, b, entries * kExactBytesPerEntry});
        }
        if (!any && state.walkFailed[m]) units.push_back(Unit{i, m, SIZE_MAX, 0});
      }
    }
    const uint64_t budget = std::max<uint64_t>(1, options_.memoryBytes / 2);
    for (size_t first = 0; first < units.size();) {
      // One round: the units that fit, in index and mode order.
      size_t end = first;
      uint64_t cost = 0;
      do {
        cost += units[end].cost;
        ++end;
      } while (end < units.size() && cost + units[end].cost <= budget);
      runRound(units.begin() + static_cast<long>(first), units.begin() + static_cast<long>(end),
               count);
      first = end;
    }
  }

  template <class Iterator>
  void runRound(Iterator first, Iterator end, uint32_t count) {
    // selected[index][mode]: the buckets of this round.
    std::vector<std::array<std::vector<bool>, 2>> selected(indexes_.size());
    std::vector<std::array<bool, 2>> inRound(indexes_.size(), {false, false});
    for (Iterator unit = first; unit != end; ++unit) {
      auto& buckets = selected[unit->index][unit->mode];
      if (buckets.empty()) buckets.assign(indexes_[unit->index].expected[0].bucketCount(), false);
      if (unit->bucket != SIZE_MAX) buckets[unit->bucket] = true;
      inRound[unit->index][unit->mode] = true;
    }
    std::vector<std::array<ExactEntries, 2>> exact(indexes_.size());
    progress_.step("table " + table_.table_name + ": documents again, for the keys whose entries differ",
                   count);
    for (uint32_t number = 0; number < count; ++number) {
      collectExact(number, selected, exact);
      progress_.advance(number + 1);
    }
    for (size_t i = 0; i < indexes_.size(); ++i) {
      for (size_t m : {kCurrent, kReplaced}) {
        if (!inRound[i][m]) continue;
        compareMode(indexes_[i], m, selected[i][m], exact[i][m]);
        exact[i][m].clear();
      }
    }
  }

  // The exact entries of one document in the selected buckets; a document
  // that cannot be read or parsed was reported by the first pass.
  void collectExact(uint32_t number, const std::vector<std::array<std::vector<bool>, 2>>& selected,
                    std::vector<std::array<ExactEntries, 2>>& exact) {
    try {
      const table_documents::DocumentState state = table_documents::documentState(table_, number);
      if (state == table_documents::DocumentState::missing) return;
      const size_t m = state == table_documents::DocumentState::replaced ? kReplaced : kCurrent;
      const std::optional<std::string> text = table_documents::readDocumentText(table_, number);
      if (!text) return;
      const DocumentMembersList document = parsedDocument(*text, table_);
      for (const table_documents::IndexValues& values :
           table_documents::valuesByIndex(table_, document)) {
        const size_t i = ordinal_.at(values.index);
        if (selected[i][m].empty()) continue;
        const key_rule rule = table_documents::enteredRule(values, number);
        ExactKeys keys(exact[i][m], indexes_[i].expected[m], selected[i][m], number);
        table_documents::indexValuesKeys(values, rule, keys);
      }
    } catch (const std::exception&) {
    }
  }

  // Walks the index in one mode and compares the documents of every key of
  // the selected buckets with what the documents call for.
  void compareMode(IndexState& state, size_t m, const std::vector<bool>& selected,
                   ExactEntries& expected) {
    merge_index& index = *state.definition.index;
    const EntryFingerprint& shape = state.expected[m];
    const std::string where =
        "index " + state.definition.qualifiedName() + " (" + kModeNames[m] + "): ";
    progress_.step("table " + table_.table_name + ": index " + state.definition.qualifiedName() +
                       " (" + kModeNames[m] + "), the keys whose entries differ",
                   state.found[m].entries());
    storage_error error = em_no_errors;
    std::vector<uint32_t> found;
    uint64_t walked = 0;
    bool atEnd = index.seekFirst(kModes[m], error);
    while (!atEnd && error == em_no_errors) {
      const std::string key(keyBytes(index.currentKey()));
      found.clear();
      uint32_t batch[kBatch];
      uint32_t got = 0;
      do {
        got = index.collectDocuments(batch, kBatch, error);
        found.insert(found.end(), batch, batch + got);
      } while (got == kBatch && error == em_no_errors);
      walked += found.size();
      progress_.advance(walked);
      if (selected[shape.bucketOf(EntryFingerprint::keyHash(key))]) {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        auto wanted = expected.find(key);
        if (wanted == expected.end()) {
          problem(where + "key '" + printable(key) + "' belongs to no document");
        } else {
          wanted->second.seen = true;
          const std::set<uint32_t>& documents = wanted->second.documents;
          if (documents.size() != found.size() ||
              !std::equal(found.begin(), found.end(), documents.begin())) {
            problem(where + "key '" + printable(key) + "' lists " + std::to_string(found.size()) +
                    " documents, the documents call for " + std::to_string(documents.size()));
          }
        }
      }
      if (error == em_no_errors) atEnd = index.searchNext(error);
    }
    index.endSearch();
    if (error != em_no_errors) {
      if (!state.failureReported[m]) {
        problem(where + "fails to read (code " + std::to_string(error) + ")");
        state.failureReported[m] = true;
      }
      return;
    }
    for (const auto& [key, entry] : expected) {
      if (!entry.seen) {
        problem(where + "key '" + printable(key) + "' of document " +
                std::to_string(*entry.documents.begin()) + " is missing");
      }
    }
  }

  TableDefinition& table_;
  ConsistencyReport& report_;
  const CheckOptions& options_;
  CheckProgress& progress_;
  size_t problems_ = 0;
  uint32_t current_ = 0;
  std::vector<IndexState> indexes_;
  std::unordered_map<const IndexDefinition*, size_t> ordinal_;
  std::vector<uint64_t> hashes_;  // of one document's keys for one index
};

}  // namespace

ConsistencyReport checkDataDirectory(const std::string& dataDirectory, const CheckOptions& options) {
  ConsistencyReport report;
  for (const char* marker : {kInCreateMarker, kInCommitMarker, kCommitFinishMarker}) {
    if (std::filesystem::exists(dataDirectory + marker)) {
      report.problems.push_back(std::string(marker) +
                                " is present: an interrupted change is pending; start the server "
                                "once so that it recovers, stop it, then check again");
    }
  }
  if (!report.ok()) return report;

  TableDefinitionsList catalog;
  try {
    loadCatalog(catalog, dataDirectory);
  } catch (const StartupError& e) {
    report.problems.push_back(codepage::cp866ToUtf8(e.what()));
    return report;
  } catch (const std::exception& e) {
    report.problems.push_back(describe(e));
    return report;
  }
  CheckProgress progress(options.progress);
  for (std::unique_ptr<TableDefinition>* table : inDeclarationOrder(catalog)) {
    TableCheck(**table, report, options, progress).run(dataDirectory);
  }
  try {
    // Nothing was changed, so the commit writes no block of any store or
    // index; it only brings every index back to the state closing needs.
    commitAll(catalog, dataDirectory, nullptr);
    closeTableFiles(catalog);
  } catch (const std::exception& e) {
    report.problems.push_back("closing the tables failed: " + describe(e));
  }
  return report;
}
