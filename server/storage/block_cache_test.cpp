// block_cache: the byte budget with least-recently-used eviction, and the
// three ways entries are dropped.
#include "storage/block_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr size_t kBlock = block_cache::block_bytes;

std::vector<uint8_t> blockOf(uint8_t fill) { return std::vector<uint8_t>(kBlock, fill); }

// The first byte of the cached block, or -1 when it is not cached.
int firstByte(block_cache& cache, uint64_t file, uint64_t block) {
  uint8_t byte = 0;
  return cache.read(file, block, 0, &byte, 1) ? byte : -1;
}

TEST(BlockCache, TheLeastRecentlyUsedBlockLeavesFirstAndTheBudgetHolds) {
  block_cache cache(3 * kBlock);
  for (uint8_t b = 0; b < 3; ++b) cache.insert(1, b, blockOf(b + 10).data());
  EXPECT_EQ(firstByte(cache, 1, 0), 10);  // block 0 is now the most recent
  cache.insert(1, 3, blockOf(13).data());
  EXPECT_EQ(firstByte(cache, 1, 1), -1);  // block 1 was the least recent
  EXPECT_EQ(firstByte(cache, 1, 0), 10);
  EXPECT_EQ(firstByte(cache, 1, 2), 12);
  EXPECT_EQ(firstByte(cache, 1, 3), 13);
  EXPECT_EQ(cache.bytesHeld(), 3 * kBlock);

  // A new copy of a cached block replaces it.
  cache.insert(1, 2, blockOf(22).data());
  EXPECT_EQ(firstByte(cache, 1, 2), 22);
  EXPECT_EQ(cache.entryCount(), 3u);

  // Pieces are copied from their offset in the block.
  std::vector<uint8_t> pattern(kBlock);
  for (size_t i = 0; i < kBlock; ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  cache.insert(2, 5, pattern.data());
  uint8_t piece[3] = {};
  ASSERT_TRUE(cache.read(2, 5, kBlock - 3, piece, 3));
  EXPECT_EQ(piece[2], static_cast<uint8_t>((kBlock - 1) * 7));

  cache.setBudget(kBlock);
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(firstByte(cache, 2, 5), 0);
  cache.setBudget(0);
  EXPECT_EQ(cache.entryCount(), 0u);
  cache.insert(2, 6, pattern.data());  // switched off: nothing is kept
  EXPECT_EQ(cache.entryCount(), 0u);
}

TEST(BlockCache, EntriesAreDroppedByBlockByTailAndByFile) {
  block_cache cache(16 * kBlock);
  for (uint64_t file : {1, 2}) {
    for (uint8_t b = 0; b < 4; ++b) cache.insert(file, b, blockOf(b).data());
  }
  cache.erase(1, 0);
  EXPECT_EQ(firstByte(cache, 1, 0), -1);
  EXPECT_EQ(firstByte(cache, 2, 0), 0);
  cache.eraseFrom(1, 2);
  EXPECT_EQ(firstByte(cache, 1, 1), 1);
  EXPECT_EQ(firstByte(cache, 1, 2), -1);
  EXPECT_EQ(firstByte(cache, 1, 3), -1);
  EXPECT_EQ(firstByte(cache, 2, 3), 3);
  cache.eraseFile(2);
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(firstByte(cache, 1, 1), 1);
}

}  // namespace
