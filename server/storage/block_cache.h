// The server's cache of clean 64 KiB blocks of document stores. A block read
// from a store's file is kept here, so that reading another record of the
// same block does not go to the disk again while the block is unchanged.
//
// Entries are keyed by the identity of one opening of a file and the block
// number. The file drops a block's entry before it writes that block and
// whenever the block may change (an overwrite in memory, the end of the file
// moved back), and closing the file drops all of its entries, so a block is
// never answered from contents it no longer has.
//
// The cache holds at most `budget` bytes of blocks and lets the least
// recently used go first. Readers copy out under the lock, so an entry never
// outlives its place in the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "storage/lru_cache.h"

class block_cache {
 public:
  static constexpr size_t block_bytes = size_t{1} << 16;
  // Bytes kept when nothing else is set.
  static constexpr size_t default_budget = size_t{64} << 20;

  explicit block_cache(size_t budget = default_budget) : blocks(budget) {}
  block_cache(const block_cache&) = delete;
  block_cache& operator=(const block_cache&) = delete;

  // The one cache of the server process.
  static block_cache& shared();
  // A number no other opening of a file has had.
  static uint64_t newFileIdentity();

  // Changes the budget (0 switches caching off), evicting what no longer fits.
  void setBudget(size_t bytes);
  size_t budget() const;
  size_t bytesHeld() const;
  size_t entryCount() const;

  // Copies `length` bytes from `offset` within the cached block into
  // `destination` and makes the block the most recently used; false when the
  // block is not cached.
  [[nodiscard]] bool read(uint64_t file, uint64_t block, size_t offset, void* destination, size_t length);
  // True when the block is cached; it becomes the most recently used, as
  // whoever asks is about to read it.
  [[nodiscard]] bool contains(uint64_t file, uint64_t block);
  // Keeps a copy of the block's `block_bytes` bytes (replacing any entry of
  // the same block) and evicts the least recently used beyond the budget.
  void insert(uint64_t file, uint64_t block, const uint8_t* bytes);
  // Drops one block / every block of a file from `first` on / every block of
  // a file.
  void erase(uint64_t file, uint64_t block);
  void eraseFrom(uint64_t file, uint64_t first);
  void eraseFile(uint64_t file);

 private:
  using block_copy = std::unique_ptr<uint8_t[]>;
  struct copy_bytes {
    size_t operator()(const block_copy&) const { return block_bytes; }
  };

  mutable std::mutex mutex;
  lru_cache<block_copy, copy_bytes> blocks;  // guarded by `mutex`
};
