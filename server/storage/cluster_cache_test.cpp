// Cluster cache: the byte budget with least-recently-used eviction, and the
// rule that a cluster number rewritten, freed or belonging to a closed file
// is never answered from its old contents, checked on the cache alone, on an
// index file with its allocation map, and on a merge index searched against
// its model through a cache too small to hold it.
#include "storage/cluster_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/block_io.h"
#include "storage/cluster_map.h"
#include "storage/index_file.h"
#include "storage/index_test_model.h"
#include "base/test_scratch_folder.h"

namespace {

constexpr uint32_t kLength = min_cluster_length;

// A validated cluster holding one key whose run is the single word `word`.
std::shared_ptr<cluster> clusterWith(uint32_t word) {
  auto c = std::make_shared<cluster>();
  storage_error error = em_no_errors;
  c->allocate(kLength, error);
  const uint8_t key[] = {1, 'K'};
  c->appendKey(key, word | run_start_bit);
  c->seal();
  c->validate(error);
  EXPECT_EQ(error, em_no_errors);
  return c;
}

uint32_t wordOf(const cluster& c) { return c.wordAt(c.topIndex()); }

// Sets the shared cache's budget for one test and restores the default.
class SharedBudget {
 public:
  explicit SharedBudget(size_t bytes) { cluster_cache::shared().setBudget(bytes); }
  ~SharedBudget() { cluster_cache::shared().setBudget(cluster_cache::default_budget); }
};

TEST(ClusterCache, KeepsTheMostRecentlyUsedWithinItsBudget) {
  cluster_cache cache(3 * kLength);
  for (uint32_t n = 0; n < 3; ++n) cache.insert(1, n, clusterWith(n));
  ASSERT_NE(cache.find(1, 0), nullptr);  // 0 is now the most recent
  cache.insert(1, 3, clusterWith(3));     // evicts 1, the least recent
  EXPECT_EQ(cache.find(1, 1), nullptr);
  for (uint32_t n : {0u, 2u, 3u}) {
    const auto c = cache.find(1, n);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_EQ(wordOf(*c), n);
  }
  EXPECT_EQ(cache.bytesHeld(), 3 * kLength);

  // The same number again replaces its entry.
  cache.insert(1, 3, clusterWith(33));
  EXPECT_EQ(wordOf(*cache.find(1, 3)), 33u);
  EXPECT_EQ(cache.entryCount(), 3u);

  // Files are told apart; erasing one number or one file leaves the rest.
  cache.insert(2, 0, clusterWith(200));
  cache.erase(1, 3);
  EXPECT_EQ(cache.find(1, 3), nullptr);
  cache.eraseFile(1);
  EXPECT_EQ(cache.entryCount(), 1u);
  EXPECT_EQ(wordOf(*cache.find(2, 0)), 200u);

  // A cluster larger than the whole budget is not kept; budget 0 keeps none.
  cluster_cache small(kLength / 2);
  small.insert(1, 0, clusterWith(1));
  EXPECT_EQ(small.entryCount(), 0u);
  cache.setBudget(0);
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(cache.bytesHeld(), 0u);
}

TEST(ClusterCache, AClusterHeldByAReaderOutlivesItsEviction) {
  cluster_cache cache(kLength);
  cache.insert(1, 0, clusterWith(7));
  const auto held = cache.find(1, 0);
  cache.insert(1, 1, clusterWith(8));  // evicts 0
  EXPECT_EQ(cache.find(1, 0), nullptr);
  EXPECT_EQ(wordOf(*held), 7u);
  // A buffer is reused for reading only once nobody holds it.
  storage_error error = em_no_errors;
  const auto fresh = cache.bufferForReading(kLength, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_NE(fresh.get(), held.get());
}

// An index file with its allocation map, as the merge index keeps them.
class CachedIndexFile : public ::testing::Test {
 protected:
  void SetUp() override { open(true); }

  void open(bool create) {
    storage_error error = em_no_errors;
    uint32_t length = kLength;
    file.open(folder.file("t.index"), create, length, error);
    ASSERT_EQ(error, em_no_errors);
    if (create) {  // info block 0 names the cluster length for reopening
      uint32_t* info = static_cast<uint32_t*>(allocate(buffer_size, error));
      std::memset(info, 0, buffer_size);
      info[0] = kLength;
      file.writeInfo(info, 0, error);
      release(info);
      ASSERT_EQ(error, em_no_errors);
    }
    map.reset(file.clusterCount(), &file);
    if (!create) {
      // Everything not listed in `written` is free, as after opening an index.
      for (uint32_t n = 0; n < file.clusterCount(); ++n) {
        if (written.count(n) != 0) map.set(n, 1);
      }
      map.pushFreeClusters();
    }
  }

  void reopen() {
    file.close();
    open(false);
  }

  uint32_t writeNew(uint32_t word) {
    storage_error error = em_no_errors;
    const uint32_t number = map.allocate(file, error);
    EXPECT_EQ(error, em_no_errors);
    rewrite(number, word);
    return number;
  }

  void rewrite(uint32_t number, uint32_t word) {
    storage_error error = em_no_errors;
    if (!buffer.isAllocated()) buffer.allocate(kLength, error);
    buffer.clear();
    const uint8_t key[] = {1, 'K'};
    buffer.appendKey(key, word | run_start_bit);
    file.writeCluster(buffer, number, error);
    ASSERT_EQ(error, em_no_errors);
    written[number] = word;
  }

  void freeCluster(uint32_t number) {
    map.release(number);
    written.erase(number);
  }

  uint32_t read(uint32_t number) {
    storage_error error = em_no_errors;
    const auto c = file.readShared(number, error);
    EXPECT_EQ(error, em_no_errors) << "cluster " << number;
    return c == nullptr ? ~0u : wordOf(*c);
  }

  ScratchFolder folder;
  index_file file;
  cluster_map map;
  cluster buffer;
  std::map<uint32_t, uint32_t> written;  // cluster number -> its word
};

TEST_F(CachedIndexFile, ARewrittenFreedOrReopenedClusterIsReadAfresh) {
  SharedBudget budget(cluster_cache::default_budget);
  cluster_cache& cache = cluster_cache::shared();
  const size_t before = cache.entryCount();
  const uint32_t a = writeNew(10), b = writeNew(20);
  storage_error error = em_no_errors;
  const auto first = file.readShared(a, error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(file.readShared(a, error), first) << "a second read shares the validated cluster";
  EXPECT_EQ(read(b), 20u);
  EXPECT_EQ(cache.entryCount(), before + 2);

  rewrite(a, 11);
  EXPECT_EQ(read(a), 11u);
  EXPECT_EQ(wordOf(*first), 10u) << "a reader keeps the cluster it holds";

  freeCluster(b);
  EXPECT_EQ(cache.entryCount(), before + 1) << "a freed cluster leaves the cache";
  EXPECT_EQ(writeNew(21), b) << "the freed number is reused";
  EXPECT_EQ(read(b), 21u);

  file.close();
  EXPECT_EQ(cache.entryCount(), before) << "closing drops the file's clusters";
  open(false);
  EXPECT_EQ(read(a), 11u);
  EXPECT_EQ(read(b), 21u);
}

TEST_F(CachedIndexFile, RandomWritesFreesAndReadsThroughASmallCacheAgreeWithTheModel) {
  SharedBudget budget(3 * kLength);
  std::mt19937 rng(4711);
  uint32_t nextWord = 1;
  for (int step = 0; step < 1500; ++step) {
    const uint32_t choice = static_cast<uint32_t>(rng() % 100);
    std::vector<uint32_t> numbers;
    for (const auto& [n, w] : written) numbers.push_back(n);
    const uint32_t any = numbers.empty() ? 0 : numbers[rng() % numbers.size()];
    if (numbers.size() < 3 || choice < 20) {
      writeNew(nextWord++);
    } else if (choice < 35) {
      rewrite(any, nextWord++);
    } else if (choice < 50) {
      freeCluster(any);
    } else if (choice < 52) {
      reopen();
    } else {
      ASSERT_EQ(read(any), written[any]) << "cluster " << any << " at step " << step;
    }
    ASSERT_LE(cluster_cache::shared().bytesHeld(), 3 * kLength);
  }
  for (const auto& [n, w] : written) EXPECT_EQ(read(n), w) << "cluster " << n;
}

TEST(ClusterCacheMergeIndex, SearchesThroughATinyCacheEqualTheModelAcrossMergesAndCommits) {
  SharedBudget budget(2 * kLength);
  ScratchFolder folder;
  const std::string path = folder.file("m.index");
  std::mt19937 rng(99);
  index_test::IndexModel model;
  auto mi = std::make_unique<merge_index>();
  storage_error error = em_no_errors;
  mi->create(path, kLength, 2, error);
  ASSERT_EQ(error, em_no_errors);
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 2500; ++i) {
      const std::string key = "w" + std::to_string(rng() % 400);
      const uint32_t word = static_cast<uint32_t>((rng() % 3000) * 2 + (rng() % 5 == 0 ? 1 : 0));
      const key_buffer k = index_test::keyOf(key);
      mi->add(k.key(), word, error);
      ASSERT_EQ(error, em_no_errors);
      model.add(key, word);
    }
    mi->commitStart(error);
    ASSERT_EQ(error, em_no_errors);
    mi->commitFinish(error);
    ASSERT_EQ(error, em_no_errors);
    if (round % 4 == 3) {  // reopening starts the file over in the cache
      mi->close();
      mi = std::make_unique<merge_index>();
      mi->open(path, false, error);
      ASSERT_EQ(error, em_no_errors);
    }
    for (int mode : {1, 0, -1}) {
      index_test::IndexChecker check(*mi, model, mode, rng);
      ASSERT_TRUE(check.matches()) << "round " << round << ", mode " << mode << ": "
                                   << check.failure;
    }
  }
  mi->commitStart(error);
  mi->commitFinish(error);
  ASSERT_EQ(error, em_no_errors);
  mi->close();
}

}  // namespace
