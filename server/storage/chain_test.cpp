// Chains: the control table, seeking by the clusters' last keys, and walks in
// both directions over keys whose runs continue across clusters, checked
// against the entries the chain was written from.
#include "storage/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "storage/cluster_cache.h"
#include "storage/index_file.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

// Clusters of 64 KiB are used both to open the file and to build the chain.
constexpr uint32_t kLength = 1u << 16;

// The length is a single prefix byte, so key text must stay under 256 bytes; the longest key here
// is 206.
std::string rawKey(std::string_view bytes) {
  return std::string(1, static_cast<char>(bytes.size())) + std::string(bytes);
}
key_ptr ptr(const std::string& k) { return reinterpret_cast<key_ptr>(k.data()); }
// This reverses rawKey, returning the bytes after the length byte.
std::string text(key_ptr k) { return std::string(reinterpret_cast<const char*>(k + 1), k[0]); }

struct Entry {
  std::string key;
  std::vector<uint32_t> words;
};

// Writes entries into consecutive clusters of a file the way a merge does:
// a run that does not fit continues in the next cluster, which starts with
// the same key and an unmarked word.
class chain_writer {
 public:
  chain_writer(index_file& target, chain& written) : file(target), ch(written) {
    storage_error error = em_no_errors;
    c.allocate(kLength, error);
  }
  void add(const Entry& e) {
    const std::string k = rawKey(e.key);
    for (size_t i = 0; i < e.words.size(); ++i) {
      const bool first = i == 0;
      // A word that opens a cluster carries the key bytes (k.size() already counts the length
      // byte), one more byte and the 4-byte word. That covers a key's first word and a
      // continuation landing in an empty cluster. Any other word needs only 4 bytes.
      const uint32_t need = (first || c.isEmpty()) ? static_cast<uint32_t>(k.size()) + 1 + 4 : 4;
      if (c.freeBytes() < need) flush();
      if (first) c.appendKey(ptr(k), e.words[i] | run_start_bit);
      else if (c.isEmpty()) c.appendKey(ptr(k), e.words[i]);
      else c.appendWord(e.words[i]);
    }
  }
  void flush() {
    if (c.isEmpty()) return;
    storage_error error = em_no_errors;
    // The cluster's own first and last keys go into the control table before the write. On a fresh
    // file, extend hands out 0, 1, 2, ..., which the control-table test checks.
    const uint32_t number = file.extend(error);
    ch.addCluster(number, c.firstKey(), c.lastKey());
    file.writeCluster(c, number, error);
    ASSERT_EQ(error, em_no_errors);
    c.clear();
  }

 private:
  index_file& file;
  chain& ch;
  cluster c;
};

// Keys of varied length in ascending order, mostly short runs, some runs
// long enough to fill one or more whole clusters (including the very first
// and the very last key).
std::vector<Entry> makeEntries() {
  // A fixed seed gives the same entries, and so the same cluster layout, on every run.
  std::mt19937 random(20240611);
  std::vector<Entry> entries;
  for (int i = 0; i < 1500; ++i) {
    char name[16];
    // Fixed-width even numbers keep the keys ascending and leave the odd numbers free, e.g. K00010
    // followed by K00012.
    std::snprintf(name, sizeof name, "K%05d", i * 2);
    Entry e;
    e.key = name;
    // Entries 5, 102, 199, ... get a 200-byte tail. K00010 with its tail still sorts between
    // K00008 and K00012.
    if (i % 97 == 5) e.key += std::string(200, 'x');
    uint32_t runLength = static_cast<uint32_t>(1 + random() % 5);
    // 40000 words take 160000 bytes, more than two 65536-byte clusters, so these runs produce
    // clusters that hold nothing but a continuation.
    if (i == 0 || i == 700 || i == 1499) runLength = 40000;
    // 16370 words take 65480 bytes of a 65536-byte cluster.
    if (i == 300) runLength = 16370;  // about one cluster
    if (i == 301) runLength = 9000;
    // Each run starts at 0 to 3 and rises by 1 to 3 per word, so it strictly ascends.
    uint32_t word = random() % 4;
    for (uint32_t j = 0; j < runLength; ++j) {
      e.words.push_back(word);
      word += static_cast<uint32_t>(1 + random() % 3);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// This collects a key's run the way any reader does: the first word comes from startRun, then
// advanceRun is called until `has` is false.
std::vector<uint32_t> readRun(chain& ch) {
  std::vector<uint32_t> run;
  storage_error error = em_no_errors;
  chain::run_reader reader;
  ch.startRun(reader, error);
  while (reader.has) {
    run.push_back(reader.head);
    ch.advanceRun(reader, error);
  }
  EXPECT_EQ(error, em_no_errors);
  return run;
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t length = kLength;
    storage_error error = em_no_errors;
    file.open(folder.file("c.index"), true, length, error);
    ASSERT_EQ(error, em_no_errors);
    entries = makeEntries();
    chain_writer writer(file, ch);
    for (const Entry& e : entries) writer.add(e);
    // This writes the last, partly filled cluster; the earlier ones were written by add whenever a
    // word no longer fit.
    writer.flush();
  }

  ScratchFolder folder;
  index_file file;
  // The chain starts with the default room for 8 clusters, and the control-table test checks that
  // it grew beyond that.
  chain ch{&file, kLength};
  std::vector<Entry> entries;
};

TEST_F(ChainTest, TheControlTableHoldsEveryClustersKeys) {
  ASSERT_GT(ch.length(), 8u) << "the table must have grown";
  uint32_t continued = 0, onlyContinuation = 0;
  for (uint32_t pos = 0; pos < ch.length(); ++pos) {
    EXPECT_EQ(ch.clusterNumber(pos), pos);
    EXPECT_LE(key_compare(ch.startKey(pos), ch.finKey(pos)), 0);
    if (pos > 0) {
      EXPECT_LE(key_compare(ch.finKey(pos - 1), ch.startKey(pos)), 0);
      if (key_equal(ch.finKey(pos - 1), ch.startKey(pos))) ++continued;
      // A cluster whose last key equals its predecessor's last key holds only a continuation.
      if (key_equal(ch.finKey(pos - 1), ch.finKey(pos))) ++onlyContinuation;
    }
  }
  EXPECT_GE(continued, 5u);
  EXPECT_GE(onlyContinuation, 3u) << "long runs fill whole clusters";
  EXPECT_EQ(text(ch.startKey(0)), entries.front().key);
  EXPECT_EQ(text(ch.finKey(ch.length() - 1)), entries.back().key);
}

TEST_F(ChainTest, ForwardWalkVisitsEveryKeyOnceWithItsWholeRun) {
  storage_error error = em_no_errors;
  EXPECT_TRUE(ch.atStart());
  EXPECT_EQ(ch.currentKey(), keyMin);
  size_t i = 0;
  while (ch.next(error)) {
    ASSERT_LT(i, entries.size());
    ASSERT_EQ(text(ch.currentKey()), entries[i].key) << i;
    EXPECT_EQ(readRun(ch), entries[i].words) << entries[i].key;
    ++i;
  }
  EXPECT_EQ(error, em_no_errors);
  EXPECT_EQ(i, entries.size());
  EXPECT_TRUE(ch.atEnd());
  EXPECT_EQ(ch.currentKey(), keyMax);
  EXPECT_FALSE(ch.next(error));
}

TEST_F(ChainTest, BackwardWalkFromTheEndVisitsEveryKeyOnceWithItsWholeRun) {
  storage_error error = em_no_errors;
  const std::string beyond = rawKey("L");
  // "L" sorts after every "K" key, so seek answers 3 and stands after the end, which is where the
  // backward walk starts.
  EXPECT_EQ(ch.seek(ptr(beyond), error), 3);
  EXPECT_TRUE(ch.atEnd());
  size_t i = entries.size();
  while (ch.previous(error)) {
    ASSERT_GT(i, 0u);
    --i;
    ASSERT_EQ(text(ch.currentKey()), entries[i].key) << i;
    EXPECT_EQ(readRun(ch), entries[i].words) << entries[i].key;
  }
  EXPECT_EQ(error, em_no_errors);
  EXPECT_EQ(i, 0u);
  EXPECT_TRUE(ch.atStart());
  EXPECT_EQ(ch.currentKey(), keyMin);
  EXPECT_FALSE(ch.previous(error));
  ASSERT_TRUE(ch.next(error));
  EXPECT_EQ(text(ch.currentKey()), entries[0].key);
}

TEST_F(ChainTest, SeekStandsOnTheFirstKeyNotBeforeTheGivenOne) {
  storage_error error = em_no_errors;
  // i advances by 1 after a multiple of 50 and by 7 otherwise: 0, 1, 8, ..., 43, 50, 51, 58, ...
  for (size_t i = 0; i < entries.size(); i += (i % 50 == 0 ? 1 : 7)) {
    const std::string k = rawKey(entries[i].key);
    ASSERT_EQ(ch.seek(ptr(k), error), 0) << i;
    EXPECT_EQ(text(ch.currentKey()), entries[i].key);
    EXPECT_EQ(readRun(ch), entries[i].words) << i;
    // Just above the key: the next key, greater without being a prefix match.
    const std::string above = rawKey(entries[i].key + '\0');
    const int answer = ch.seek(ptr(above), error);
    if (i + 1 == entries.size()) {
      EXPECT_EQ(answer, 3);
      continue;
    }
    EXPECT_EQ(answer, 2) << i;
    EXPECT_EQ(text(ch.currentKey()), entries[i + 1].key);
    // Stepping back from there gives the key itself, with its whole run.
    ASSERT_TRUE(ch.previous(error));
    EXPECT_EQ(text(ch.currentKey()), entries[i].key);
    EXPECT_EQ(readRun(ch), entries[i].words) << i;
    ASSERT_TRUE(ch.next(error));
    EXPECT_EQ(text(ch.currentKey()), entries[i + 1].key);
  }
  // A prefix of several keys stands on the first of them.
  const std::string prefix = rawKey("K0100");
  // Entry 500 is K01000, the first key beginning with K0100, so seek answers 1 and stands on it.
  EXPECT_EQ(ch.seek(ptr(prefix), error), 1);
  EXPECT_EQ(text(ch.currentKey()).substr(0, 6), "K01000");
  // The empty key stands on the first key.
  const std::string empty = rawKey("");
  // Every key begins with the empty key, so seek answers 1 and stands on entry 0.
  EXPECT_EQ(ch.seek(ptr(empty), error), 1);
  EXPECT_EQ(text(ch.currentKey()), entries[0].key);
  EXPECT_FALSE(ch.previous(error));
  EXPECT_EQ(error, em_no_errors);
}

TEST_F(ChainTest, RandomMovesAgreeWithThePositionInTheEntries) {
  std::mt19937 random(99);
  storage_error error = em_no_errors;
  const int64_t n = static_cast<int64_t>(entries.size());
  int64_t p = -1;  // -1 before the start, n after the end
  for (int step = 0; step < 3000; ++step) {
    const uint32_t op = static_cast<uint32_t>(random() % 10);
    if (op < 4) {
      const bool moved = ch.next(error);
      EXPECT_EQ(moved, p + 1 < n);
      p = std::min(p + 1, n);
    } else if (op < 8) {
      const bool moved = ch.previous(error);
      EXPECT_EQ(moved, p > 0);
      p = std::max(p - 1, int64_t{-1});
    } else {
      // A key of the entries, or one just below it.
      const int64_t i = random() % n;
      std::string k = entries[i].key;
      // Lowering the last byte gives a key just below entry i that is no prefix of it, e.g. K00012
      // becomes K00011. seek therefore answers 2 and stands on entry i; for entry 0, K0000/ lies
      // below every key.
      if (op == 9) k.back() = static_cast<char>(k.back() - 1);
      const std::string key = rawKey(k);
      const int answer = ch.seek(ptr(key), error);
      EXPECT_EQ(answer, op == 9 ? 2 : 0);
      p = i;
    }
    ASSERT_EQ(error, em_no_errors);
    if (p < 0) {
      ASSERT_EQ(ch.currentKey(), keyMin) << step;
    } else if (p >= n) {
      ASSERT_EQ(ch.currentKey(), keyMax) << step;
    } else {
      ASSERT_EQ(text(ch.currentKey()), entries[p].key) << step;
      // Reading the whole run only every 50 steps keeps the 3000 steps quick while still following
      // runs across clusters.
      if (step % 50 == 0) {
        EXPECT_EQ(readRun(ch), entries[p].words) << step;
      }
    }
  }
}

TEST_F(ChainTest, SeekBeyondTheLastKeyReadsNothing) {
  storage_error error = em_no_errors;
  // The held cluster is let go first, so any read during the seek would show in the counter that
  // starts at zero here.
  ch.releaseCluster();
  os::seam::Guard seam;
  const std::string beyond = rawKey(entries.back().key + "A");
  EXPECT_EQ(ch.seek(ptr(beyond), error), 3);
  EXPECT_EQ(os::seam::calls(os::seam::Op::read), 0u);
  EXPECT_EQ(error, em_no_errors);
}

TEST_F(ChainTest, AClusterThatDisagreesWithTheControlTableIsRefused) {
  storage_error error = em_no_errors;
  // The same clusters with a wrong last key for the first one.
  chain wrong(&file, kLength);
  // Cluster 0 holds only part of K00000's 40000-word run, so its real last key is K00000. The fake
  // last key makes load refuse the cluster.
  const std::string fake = rawKey("K00000A");
  wrong.addCluster(ch.clusterNumber(0), ch.startKey(0), ptr(fake));
  EXPECT_FALSE(wrong.next(error));
  EXPECT_EQ(error, em_bad_format);

  // A continuation cluster placed first.
  error = em_no_errors;
  // This finds the first cluster that starts by continuing its predecessor's last run.
  uint32_t pos = 1;
  while (!key_equal(ch.startKey(pos), ch.finKey(pos - 1))) ++pos;
  chain misplaced(&file, kLength);
  // Placed at position 0, where no continuation is allowed, the cluster is refused by next's load
  // with em_bad_format.
  misplaced.addCluster(ch.clusterNumber(pos), ch.startKey(pos), ch.finKey(pos));
  EXPECT_FALSE(misplaced.next(error));
  EXPECT_EQ(error, em_bad_format);
}

TEST_F(ChainTest, ReadFailuresStopTheWalk) {
  storage_error error = em_no_errors;
  ch.releaseCluster();
  // With no budget, the cluster cache holds nothing, so the first read reaches the disk, where the
  // seam makes it fail.
  cluster_cache::shared().setBudget(0);  // read from the disk, not the cache
  os::seam::Guard seam;
  os::seam::failAt(os::seam::Op::read, 1, EIO);
  EXPECT_FALSE(ch.next(error));
  EXPECT_EQ(error, em_read_failed);
  cluster_cache::shared().setBudget(cluster_cache::default_budget);
}

TEST(Chain, AnEmptyChainHasNoKeys) {
  ScratchFolder folder;
  index_file file;
  uint32_t length = kLength;
  storage_error error = em_no_errors;
  file.open(folder.file("e.index"), true, length, error);
  // An initialLength of 0 still reserves room for 8 clusters.
  chain ch(&file, kLength, 0);
  const std::string k = rawKey("A");
  // seek leaves the cursor at 0, which equals the length, so the chain is after the end. previous
  // then moves it to -1 and next moves it back to 0, and both answer false.
  EXPECT_EQ(ch.seek(ptr(k), error), 3);
  EXPECT_FALSE(ch.previous(error));
  EXPECT_TRUE(ch.atStart());
  EXPECT_FALSE(ch.next(error));
  EXPECT_TRUE(ch.atEnd());
  EXPECT_EQ(error, em_no_errors);
}

}  // namespace
