// The PostgreSQL side of the benchmark: a private throwaway cluster made by
// initdb in a folder of the run and started with pg_ctl on a free loopback
// port (pgtest::PostgresCluster: password authentication with a random
// password; run as the `postgres` system user when the benchmark runs as
// root). GIN full-text
// indexes with the 'simple' configuration on body and title (kept as stored
// tsvector columns; the title's answers prefix queries), B-tree indexes for
// the rest; a transaction per
// batch with synchronous_commit off between commit points.
#pragma once

#include <string>

#include "bench_engine.h"
#include "support/postgres_cluster.h"

struct pg_conn;

namespace bench {

class PostgresEngine : public Engine {
 public:
  PostgresEngine(const Corpus& corpus, std::string folder);
  ~PostgresEngine() override;

  // The folder of initdb and pg_ctl, or "" when PostgreSQL is not installed.
  static std::string binaryFolder();

  std::string name() const override { return "PostgreSQL"; }
  void start() override;
  void load(const Batch& batch, bool commitPoint) override;
  void replace(const Batch& batch, bool commitPoint) override;
  std::unique_ptr<Session> session() override;
  uint64_t diskBytes() const override;
  std::string describe() const override;
  void stop() override;
  // Refreshes the planner's statistics (between loading and asking).
  void analyze();

 private:
  std::string connectionString() const;

  const Corpus& corpus_;
  pgtest::PostgresCluster cluster_;
  std::string version_;
  pg_conn* loader_ = nullptr;
  uint64_t nextId_ = 1;
  IdentifierMap ids_;
};

}  // namespace bench
