// What the benchmark asks of each database it measures: load batches of
// catalogue entries, replace entries by new versions, and answer the
// benchmark's questions on connections of their own (one per client
// thread). Every engine answers with the catalogue numbers of the documents
// found, so that the answers of different engines can be compared.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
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

// Maps internal document identifiers to catalogue numbers. Each engine
// numbers documents its own way; the harness keeps, for every identifier, the
// corpus index it was given to. Safe for sessions reading while a writer
// assigns (the mixed workload); an answer is translated under one lock.
class IdentifierMap {
 public:
  void assign(uint64_t id, uint64_t corpusIndex);
  uint64_t current(uint64_t corpusIndex) const;
  // The catalogue numbers of `ids`. An identifier not assigned yet is an
  // error, except while writes run beside the questions: a reader may then
  // see a document its writer has not been told the identifier of, and it
  // reads as -1.
  std::vector<int64_t> numbers(const std::vector<uint64_t>& ids, const Corpus& corpus) const;
  void setConcurrentWrites(bool on) { concurrentWrites_ = on; }

 private:
  mutable std::shared_mutex lock_;
  std::atomic<bool> concurrentWrites_{false};
  std::vector<uint64_t> toIndex_;  // by identifier
  std::vector<uint64_t> current_;  // by corpus index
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
  // Lets the engine finish what its documentation says to do between
  // loading and asking (statistics, vacuum, checkpoint); not timed.
  virtual void settle() {}
  // Bytes the database occupies on disk now, without its logs (measured
  // after settle(), so after a checkpoint where the engine has one).
  virtual uint64_t diskBytes() const = 0;
  // Bytes of the logs the engine keeps beside the data (vorl's request
  // logs, PostgreSQL's WAL, SQLite's WAL file).
  virtual uint64_t logBytes() const { return 0; }
  // The server processes doing the engine's work (each with its
  // descendants); none for an engine running inside the benchmark, whose
  // work is measured on the calling threads.
  virtual std::vector<pid_t> processes() const { return {}; }
  // Settings worth printing in the report.
  virtual std::string describe() const = 0;
  virtual void stop() = 0;
  // The engine's identifiers of the corpus's documents.
  IdentifierMap& identifiers() { return ids_; }

 protected:
  IdentifierMap ids_;
};

}  // namespace bench
