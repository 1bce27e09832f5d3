// The SQLite side of the benchmark: an in-process database file in WAL mode,
// FTS5 tables for the words of titles (with prefix indexes) and bodies,
// B-tree indexes for the rest; a transaction per batch and a checkpoint at
// each commit point.
#pragma once

#include <memory>
#include <string>

#include "bench_engine.h"

struct sqlite3;

namespace bench {

class SqliteEngine : public Engine {
 public:
  // `cacheKiB`: the page cache of each connection.
  SqliteEngine(const Corpus& corpus, std::string folder, uint64_t cacheKiB);
  ~SqliteEngine() override;

  std::string name() const override { return "SQLite"; }
  void start() override;
  void load(const Batch& batch, bool commitPoint) override;
  void replace(const Batch& batch, bool commitPoint) override;
  std::unique_ptr<Session> session() override;
  void settle() override;
  uint64_t diskBytes() const override;
  uint64_t logBytes() const override;
  std::string describe() const override;
  void stop() override;

 private:
  struct Writers;
  void write(const Batch& batch, bool commitPoint, bool replacing);

  const Corpus& corpus_;
  std::string folder_;
  std::string file_;
  uint64_t cacheKiB_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Writers> writers_;
  uint64_t nextId_ = 1;
};

}  // namespace bench
