// The consistency check: loads the catalog as the server does, opens each
// table's files, reads every document and meta record, derives the index
// entries the documents call for, and compares them with what each index's
// search gives in the current and the replaced mode.
#include "checker/consistency_check.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/codepage.h"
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

// Documents by key, as one index should count them in one mode.
using KeyDocuments = std::map<std::string, std::set<uint32_t>>;

struct ExpectedEntries {
  KeyDocuments current;   // keys of current documents
  KeyDocuments replaced;  // keys of replaced versions
};

class KeyCollector : public key_receiver {
 public:
  KeyCollector(KeyDocuments& into, uint32_t number) : into_(into), number_(number) {}
  bool take(key_ptr key) override {
    into_[std::string(keyBytes(key))].insert(number_);
    return true;
  }

 private:
  KeyDocuments& into_;
  uint32_t number_;
};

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

class TableCheck {
 public:
  TableCheck(TableDefinition& table, ConsistencyReport& report, size_t limit)
      : table_(table), report_(report), limit_(limit) {}

  void run(const std::string& dataDirectory) {
    try {
      openTableFiles(table_, dataDirectory, false);
    } catch (const std::exception& e) {
      problem("cannot open its files: " + describe(e));
      return;
    }
    uint32_t count = 0;
    if (!checkCounts(count)) return;
    for (uint32_t number = 0; number < count; ++number) {
      if (!checkDocument(number)) return;
    }
    size_t indexes = 0;
    walkIndexes([&](IndexDefinition& index) {
      ++indexes;
      checkIndex(index);
    });
    report_.summary.push_back("table " + table_.table_name + ": " + std::to_string(count) +
                              " documents (" + std::to_string(current_) + " current, " +
                              std::to_string(count - current_) + " replaced), " +
                              std::to_string(indexes) + " indexes, " +
                              (problems_ == 0 ? "ok" : std::to_string(problems_) + " problems"));
  }

 private:
  void problem(const std::string& text) {
    ++problems_;
    if (problems_ <= limit_) report_.problems.push_back("table " + table_.table_name + ": " + text);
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

  // Reads one document with its meta text and notes the index entries it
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
      Scanner scanner(*text);
      scanner.next();
      DocumentMembersList document = parseDocument(scanner);
      validateDocument(document, table_);
      for (const table_documents::IndexValues& values :
           table_documents::valuesByIndex(table_, document)) {
        // The keys of the rule the document was entered under, as the
        // server decides when it withdraws a version.
        const key_rule rule = table_documents::enteredRule(values, number);
        ExpectedEntries& expected = expected_[values.index];
        KeyCollector keys(replaced ? expected.replaced : expected.current, number);
        table_documents::indexValuesKeys(values, rule, keys);
      }
    } catch (const std::exception& e) {
      problem(where + "its text does not parse or fit the table: " + describe(e));
    }
    return true;
  }

  void checkIndex(IndexDefinition& index) {
    const ExpectedEntries& expected = expected_[&index];
    compareMode(index, mode_current, expected.current, "current");
    compareMode(index, mode_replaced, expected.replaced, "replaced");
  }

  // Walks the index in one mode and compares every key's documents.
  void compareMode(IndexDefinition& definition, int mode, const KeyDocuments& expected,
                   const char* modeName) {
    merge_index& index = *definition.index;
    const std::string where = "index " + definition.qualifiedName() + " (" + modeName + "): ";
    storage_error error = em_no_errors;
    std::set<std::string> seen;
    bool atEnd = index.seekFirst(mode, error);
    while (!atEnd && error == em_no_errors) {
      const std::string key(keyBytes(index.currentKey()));
      seen.insert(key);
      std::set<uint32_t> found;
      uint32_t batch[1024];
      uint32_t got = 0;
      do {
        got = index.collectDocuments(batch, 1024, error);
        found.insert(batch, batch + got);
      } while (got == 1024 && error == em_no_errors);
      auto wanted = expected.find(key);
      if (wanted == expected.end()) {
        problem(where + "key '" + printable(key) + "' belongs to no document");
      } else if (wanted->second != found) {
        problem(where + "key '" + printable(key) + "' lists " + std::to_string(found.size()) +
                " documents, the documents call for " + std::to_string(wanted->second.size()));
      }
      if (error == em_no_errors) atEnd = index.searchNext(error);
    }
    index.endSearch();
    if (error != em_no_errors) {
      problem(where + "fails to read (code " + std::to_string(error) + ")");
      return;
    }
    for (const auto& [key, documents] : expected) {
      if (!seen.count(key)) {
        problem(where + "key '" + printable(key) + "' of document " +
                std::to_string(*documents.begin()) + " is missing");
      }
    }
  }

  TableDefinition& table_;
  ConsistencyReport& report_;
  size_t limit_;
  size_t problems_ = 0;
  uint32_t current_ = 0;
  std::map<const IndexDefinition*, ExpectedEntries> expected_;
};

}  // namespace

ConsistencyReport checkDataDirectory(const std::string& dataDirectory, size_t problemLimit) {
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
  for (std::unique_ptr<TableDefinition>* table : inDeclarationOrder(catalog)) {
    TableCheck(**table, report, problemLimit).run(dataDirectory);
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
