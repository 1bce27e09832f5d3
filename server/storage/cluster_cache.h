// The server's cache of validated index clusters. A cluster read from an
// index file is checked (CRC, layout, runs) and indexed once, and then shared
// by every chain and search that reads it again while it is unchanged.
//
// Entries are keyed by the identity of one opening of an index file and the
// cluster number. The index file drops a number's entry before it writes
// that cluster, its allocation map drops it when the cluster is freed, and
// closing the file drops all of the file's entries, so a cluster number that
// is rewritten or reused is never answered from its old contents.
//
// The cache holds at most `budget` bytes of clusters and lets the least
// recently used go first. A cluster that a chain still holds stays alive
// after it leaves the cache; the cache merely stops counting it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/cluster.h"
#include "storage/lru_cache.h"

class cluster_cache {
 public:
  // Bytes kept when nothing else is set.
  static constexpr size_t default_budget = size_t{64} << 20;

  explicit cluster_cache(size_t budget = default_budget) : clusters(budget) {}
  cluster_cache(const cluster_cache&) = delete;
  cluster_cache& operator=(const cluster_cache&) = delete;

  // The one cache of the server process.
  static cluster_cache& shared();
  // A number no other opening of an index file has had.
  static uint64_t newFileIdentity();

  // Changes the budget (0 switches caching off), evicting what no longer fits.
  void setBudget(size_t bytes);
  size_t budget() const;
  size_t bytesHeld() const;
  size_t entryCount() const;

  // The cached cluster, now the most recently used, or nullptr.
  std::shared_ptr<const cluster> find(uint64_t file, uint32_t number);
  // Keeps a validated cluster (replacing any entry of the same number) unless
  // it alone exceeds the budget; evicts the least recently used beyond it.
  void insert(uint64_t file, uint32_t number, std::shared_ptr<cluster> c);
  // Drops one entry / every entry of a file.
  void erase(uint64_t file, uint32_t number);
  void eraseFile(uint64_t file);

  // A cluster object with a buffer of `length` bytes whose contents are
  // undefined, for a read that overwrites all of it: a buffer that left the
  // cache unshared is reused, otherwise a new one is allocated
  // (em_out_of_memory when that fails).
  std::shared_ptr<cluster> bufferForReading(uint32_t length, storage_error& error);

 private:
  struct cluster_bytes {
    size_t operator()(const std::shared_ptr<cluster>& c) const { return c->length(); }
  };

  // Keeps a cluster that left the cache unshared as a spare buffer.
  void keepSpareLocked(std::shared_ptr<cluster>&& c);

  mutable std::mutex mutex;
  lru_cache<std::shared_ptr<cluster>, cluster_bytes> clusters;  // guarded by `mutex`
  // Buffers evicted while nobody else held them, kept for the next read.
  std::vector<std::shared_ptr<cluster>> spares;
};
