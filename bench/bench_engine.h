// What the benchmark asks of each database it measures: load batches of
// catalogue entries, replace entries by new versions, and answer the
// benchmark's questions on connections of their own (one per client
// thread). Every engine answers with the catalogue numbers of the documents
// found, so that the answers of different engines can be compared.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus_generator.h"

namespace bench {

enum class QueryKind { point, rareWord, commonWord, titlePrefix, dateRange, combination, keyword, get100 };

const char* queryKindName(QueryKind kind);
std::vector<QueryKind> allQueryKinds();

struct Query {
  QueryKind kind = QueryKind::point;
  int64_t number = 0;      // point
  std::string word;        // rareWord, commonWord; first word of combination (CP1251)
  std::string word2;       // second word of combination
  std::string prefix;      // titlePrefix
  std::string author;      // combination
  std::string keyword;     // keyword
  CatalogueEntry from, to; // dateRange (only the date is used)
  std::vector<uint64_t> indexes;  // get100: corpus indexes of the documents to read
};

// A batch in both encodings: CP1251 as stored by vorl, UTF-8 for the SQL
// databases (converted before the clock starts).
struct Batch {
  std::vector<CatalogueEntry> cp1251;
  std::vector<CatalogueEntry> utf8;
};

// Converts an entry's texts from CP1251 to UTF-8 (and Query texts likewise).
CatalogueEntry toUtf8(const CatalogueEntry& entry);
Query toUtf8(const Query& query);

class EngineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One connection; used by one thread at a time.
class Session {
 public:
  virtual ~Session() = default;
  // Catalogue numbers of the documents the query finds (for get100: of the
  // documents read), in any order.
  virtual std::vector<int64_t> run(const Query& query) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;
  // Creates the empty database (server, cluster or file) and the table.
  virtual void start() = 0;
  // Adds the batch's entries as new documents, in order; `commitPoint`
  // makes everything so far durable afterwards.
  virtual void load(const Batch& batch, bool commitPoint) = 0;
  // Replaces the documents of the batch's entries (same corpus indexes)
  // by the given new versions.
  virtual void replace(const Batch& batch, bool commitPoint) = 0;
  virtual std::unique_ptr<Session> session() = 0;
  // Bytes the database occupies on disk now.
  virtual uint64_t diskBytes() const = 0;
  // Settings worth printing in the report.
  virtual std::string describe() const = 0;
  virtual void stop() = 0;
};

// Maps internal document identifiers to catalogue numbers. Each engine
// numbers documents its own way; the harness keeps, for every identifier, the
// corpus index it was given to.
class IdentifierMap {
 public:
  void assign(uint64_t id, uint64_t corpusIndex);
  // Marks the corpus index as now held under `id` (after a replacement).
  void setCurrent(uint64_t corpusIndex, uint64_t id) { current_.at(corpusIndex) = id; }
  uint64_t current(uint64_t corpusIndex) const { return current_.at(corpusIndex); }
  int64_t number(uint64_t id, const Corpus& corpus) const;
  size_t size() const { return toIndex_.size(); }

 private:
  std::vector<uint64_t> toIndex_;  // by identifier
  std::vector<uint64_t> current_;  // by corpus index
};

}  // namespace bench
