// merge_pool: binary levels, newest-wins merging of runs, and the pour-out
// into one cluster.
#include "storage/merge_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "storage/cluster.h"
#include "storage/index_test_model.h"

using index_test::keyOf;

namespace {

// The entries of a cluster: key bytes and its words in order (bit 31 removed).
std::vector<std::pair<std::string, std::vector<uint32_t>>> entriesOf(cluster& c) {
  c.seal();
  storage_error error = em_no_errors;
  c.validate(error);
  EXPECT_EQ(error, em_no_errors);
  std::vector<std::pair<std::string, std::vector<uint32_t>>> out;
  for (uint32_t k = 0; error == em_no_errors && k < c.keyCount(); ++k) {
    std::vector<uint32_t> words;
    for (uint32_t i = c.runTop(k); i > c.runBottom(k); --i) words.push_back(c.wordAt(i));
    out.emplace_back(index_test::bytesOf(c.keyAt(k)), words);
  }
  return out;
}

struct PoolFixture {
  explicit PoolFixture(uint32_t length) {
    storage_error error = em_no_errors;
    pool.create(length, error);
    EXPECT_EQ(error, em_no_errors);
    out.allocate(length, error);
    EXPECT_EQ(error, em_no_errors);
  }
  bool insert(const std::string& key, uint32_t word) {
    const key_buffer k = keyOf(key);
    return pool.insert(k.key(), word);
  }
  std::vector<std::pair<std::string, std::vector<uint32_t>>> writeOut() {
    if (!pool.hasTemporaryRun()) pool.pourOut();
    out.clear();
    pool.moveTemporaryRunTo(out);
    return entriesOf(out);
  }
  merge_pool pool;
  cluster out;
};

TEST(MergePool, HasOneLevelPerHalvingAboveSixteenBytes) {
  for (const auto& [length, levels] : {std::pair{1u << 16, 12u}, {1u << 20, 16u}, {1u << 24, 20u}}) {
    PoolFixture f(length);
    EXPECT_EQ(f.pool.levelCount(), levels) << length;
  }
}

TEST(MergePool, TheNewerEntryOfAKeyAndDocumentWins) {
  PoolFixture f(1u << 16);
  EXPECT_FALSE(f.insert("B", 10));
  EXPECT_FALSE(f.insert("B", 10));  // the same entry again
  EXPECT_FALSE(f.insert("A", 6));
  EXPECT_FALSE(f.insert("A", 7));   // document 3 removed
  EXPECT_FALSE(f.insert("A", 4));
  EXPECT_FALSE(f.insert("", 1));
  EXPECT_FALSE(f.insert("AB", 8));
  EXPECT_FALSE(f.insert("A", 9));
  EXPECT_FALSE(f.insert("A", 8));   // document 4 removed, then added again
  EXPECT_FALSE(f.pool.isEmpty());
  const auto entries = f.writeOut();
  const std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {
      {"", {1}}, {"A", {4, 7, 8}}, {"AB", {8}}, {"B", {10}}};
  EXPECT_EQ(entries, want);
  EXPECT_TRUE(f.pool.isEmpty());
  EXPECT_FALSE(f.pool.hasTemporaryRun());
}

// Random entries until the pool asks to be written out: the cluster holds
// the newest entry of every key and document, and the levels stayed within
// their capacities all along.
using Entries = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

// Inserts random entries, a few of maximal keys, until the pool is full,
// checking the levels' sizes on the way; the entries its write-out must
// hold: the newest of each key and document.
Entries fillUntilFull(PoolFixture& f, uint32_t seed, uint32_t& inserts) {
  std::mt19937 rng(seed);
  std::map<std::string, std::map<uint32_t, uint32_t>> model;
  inserts = 0;
  for (;;) {
    std::string key(rng() % 12, 'A');
    for (char& c : key) c = static_cast<char>('A' + rng() % 3);
    if (rng() % 50 == 0) key = std::string(255, 'Z');
    const uint32_t word = static_cast<uint32_t>(rng() % 400);
    model[key][word >> 1] = word;
    ++inserts;
    const bool full = f.insert(key, word);
    for (uint32_t i = 0; i < f.pool.levelCount(); ++i) {
      EXPECT_LE(f.pool.levelBytes(i), 16u << i);
    }
    if (full) break;
    EXPECT_LE(f.pool.usedBytes() + 296, f.out.length());
  }
  Entries want;
  for (const auto& [key, docs] : model) {
    std::vector<uint32_t> words;
    for (const auto& [doc, word] : docs) words.push_back(word);
    want.emplace_back(key, words);
  }
  return want;
}

TEST(MergePool, FillsUpToOneClusterAndWritesTheNewestEntries) {
  for (uint32_t length : {1u << 16, 1u << 17}) {
    PoolFixture f(length);
    uint32_t inserts = 0;
    const Entries want = fillUntilFull(f, length, inserts);
    EXPECT_GT(inserts, 1000u);
    EXPECT_EQ(f.writeOut(), want);
    EXPECT_TRUE(f.pool.isEmpty());
  }
}

// Pools made on one thread are filled on two others at once, each with
// scratch buffers of its own (sized for the larger pool), and give what
// they give on one thread; then the lane's shared buffers serve again.
TEST(MergePool, ThreadsWithScratchBuffersOfTheirOwnFillPoolsAtOnce) {
  PoolFixture small(1u << 16);
  PoolFixture large(1u << 17);
  Entries want[2];
  Entries got[2];
  auto fill = [&](PoolFixture& f, int i) {
    pool_thread_scratch scratch;
    for (int round = 0; round < 20; ++round) {
      storage_error error = em_no_errors;
      ASSERT_TRUE(scratch.reserve(error));
      uint32_t inserts = 0;
      want[i] = fillUntilFull(f, static_cast<uint32_t>(round * 2 + i), inserts);
      got[i] = f.writeOut();
      if (want[i] != got[i]) return;
    }
  };
  std::thread first(fill, std::ref(small), 0);
  std::thread second(fill, std::ref(large), 1);
  first.join();
  second.join();
  EXPECT_EQ(got[0], want[0]);
  EXPECT_EQ(got[1], want[1]);
  EXPECT_FALSE(small.insert("S", 2));
  EXPECT_EQ(small.writeOut(), (Entries{{"S", {2}}}));
}

// Pools of different cluster lengths share the scratch buffers.
TEST(MergePool, PoolsOfDifferentLengthsWorkSideBySide) {
  PoolFixture small(1u << 16);
  EXPECT_FALSE(small.insert("S", 2));
  {
    PoolFixture large(1u << 18);
    EXPECT_FALSE(large.insert("L", 4));
    EXPECT_FALSE(small.insert("T", 2));
    const std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {{"L", {4}}};
    EXPECT_EQ(large.writeOut(), want);
  }
  EXPECT_FALSE(small.insert("U", 2));
  const std::vector<std::pair<std::string, std::vector<uint32_t>>> want = {
      {"S", {2}}, {"T", {2}}, {"U", {2}}};
  EXPECT_EQ(small.writeOut(), want);
}

}  // namespace
