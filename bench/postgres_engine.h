// The PostgreSQL side of the benchmark: a private throwaway cluster made by
// initdb in a folder of the run and started with pg_ctl on a free loopback
// port (pgtest::PostgresCluster: password authentication with a random
// password; run as the `postgres` system user when the benchmark runs as
// root). GIN full-text
// indexes with the 'simple' configuration on body and title (kept as stored
// tsvector columns; the title's answers prefix queries), B-tree indexes for
// the rest (the date's covering the identifier); planner settings for data
// in memory; COPY per batch in a transaction, synchronous_commit off
// between commit points; VACUUM ANALYZE and CHECKPOINT before questions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "bench_engine.h"
#include "support/postgres_cluster.h"

struct pg_conn;

namespace bench {

class PostgresEngine : public Engine {
 public:
  // `memoryMiB`: the memory the cluster may count on (its settings follow).
  PostgresEngine(const Corpus& corpus, std::string folder, uint64_t memoryMiB);
  ~PostgresEngine() override;

  // The folder of initdb and pg_ctl, or "" when PostgreSQL is not installed.
  static std::string binaryFolder();

  std::string name() const override { return "PostgreSQL"; }
  void start() override;
  void load(const Batch& batch, bool commitPoint) override;
  void replace(const Batch& batch, bool commitPoint) override;
  std::unique_ptr<Session> session() override;
  void settle() override;
  uint64_t diskBytes() const override;
  uint64_t logBytes() const override;
  std::vector<pid_t> processes() const override;
  std::string describe() const override;
  void stop() override;

 private:
  std::string connectionString() const;
  // A quarter of the memory, as PostgreSQL's documentation suggests for a
  // dedicated machine, at most the 512 MB the benchmark always gave it.
  uint64_t sharedBuffersMiB() const { return std::min<uint64_t>(512, memoryMiB_ / 4); }
  // Memory per sort or bitmap: a quarter of the memory shared by up to 16
  // clients, never below PostgreSQL's default of 4MB. Below what a common
  // word's bitmap needs, the bitmap goes lossy and every page is rechecked.
  uint64_t workMemMiB() const { return std::max<uint64_t>(4, memoryMiB_ / 64); }

  const Corpus& corpus_;
  uint64_t memoryMiB_;
  pgtest::PostgresCluster cluster_;
  std::string version_;
  pg_conn* loader_ = nullptr;
  uint64_t nextId_ = 1;
};

}  // namespace bench
