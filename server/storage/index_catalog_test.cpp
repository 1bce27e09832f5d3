// The catalog of an index file: what a commit writes (chains, merges in
// progress, the end and continuation markers, spilling into further catalog
// clusters) reads back as the same index, and a catalog that names a cluster
// out of range or twice is refused with 101.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "storage/index_file.h"
#include "storage/merge_index.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

constexpr uint32_t kLength = 1u << 16;
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kContinued = 0xFFFFFFFEu;

// One catalog entry as stored: its key and its raw word, and where the word
// lies in the file.
struct catalog_entry {
  std::string key;
  uint32_t word = 0;
  uint64_t wordOffset = 0;
};

struct catalog_image {
  std::vector<uint32_t> clusters;  // the catalog's own clusters, in order
  std::vector<catalog_entry> entries;  // without the continuation pairs
};

uint32_t firstCatalogCluster(const std::string& path, uint32_t block = 0) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(block * 65536 + 8);
  uint32_t n = 0;
  in.read(reinterpret_cast<char*>(&n), 4);
  return n;
}

// Reads the catalog the way the format describes it, independently of the
// index's own reader.
catalog_image readCatalogImage(const std::string& path) {
  catalog_image image;
  index_file f;
  storage_error error = em_no_errors;
  uint32_t length = 0;
  f.open(path, false, length, error);
  EXPECT_EQ(error, em_no_errors);
  cluster c;
  c.allocate(length, error);
  uint32_t number = firstCatalogCluster(path);
  for (;;) {
    image.clusters.push_back(number);
    f.readCluster(c, number, error);
    EXPECT_EQ(error, em_no_errors);
    if (error != em_no_errors) return image;
    uint32_t next = kEnd;
    for (uint32_t k = 0; k < c.keyCount(); ++k) {
      EXPECT_EQ(c.runTop(k), c.runBottom(k) + 1) << "one word per entry";
      const uint32_t word = c.rawWordAt(c.runTop(k));
      EXPECT_NE(word & run_start_bit, 0u);
      const key_ptr key = c.keyAt(k);
      if (word == kContinued) {
        EXPECT_EQ(k + 2, c.keyCount()) << "the continuation ends a catalog cluster";
        next = c.rawWordAt(c.runTop(k + 1)) & ~run_start_bit;
        break;
      }
      image.entries.push_back({std::string(reinterpret_cast<const char*>(key + 1), key[0]), word,
                               0x40000 + uint64_t{number} * length + c.runTop(k) * 4});
    }
    if (next == kEnd) return image;
    number = next;
  }
}

// Changes one stored word of a cluster and seals the cluster again.
void patchWord(const std::string& path, uint64_t wordOffset, uint32_t word) {
  const uint64_t clusterStart = 0x40000 + (wordOffset - 0x40000) / kLength * kLength;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes(kLength);
  file.seekg(static_cast<std::streamoff>(clusterStart));
  file.read(bytes.data(), kLength);
  std::memcpy(bytes.data() + (wordOffset - clusterStart), &word, 4);
  std::memset(bytes.data() + 8, 0, 4);
  const uint32_t crc = crc32::of(bytes.data(), kLength);
  std::memcpy(bytes.data() + 8, &crc, 4);
  file.seekp(static_cast<std::streamoff>(clusterStart));
  file.write(bytes.data(), kLength);
}

// Keys of the largest length, so that few entries fill a cluster and the
// catalog needs several clusters.
std::string bigKey(uint32_t n) {
  char head[16];
  std::snprintf(head, sizeof head, "%08u", n);
  return std::string(1, '\xFF') + std::string(head) + std::string(255 - 9, 'k');
}

struct index_shape {
  std::vector<uint32_t> chainLengths;
  uint32_t merges = 0;
  uint32_t fileClusters = 0;
  uint64_t keys = 0;
  bool operator==(const index_shape&) const = default;
};

index_shape shapeOf(merge_index& mi) {
  index_shape s;
  for (uint32_t i = 0; i < mi.chainCount(); ++i) s.chainLengths.push_back(mi.chainLength(i));
  s.merges = mi.mergesInProgress();
  s.fileClusters = mi.fileClusterCount();
  storage_error error = em_no_errors;
  s.keys = mi.countKeys(0, error);
  EXPECT_EQ(error, em_no_errors);
  return s;
}

void commit(merge_index& mi) {
  storage_error error = em_no_errors;
  mi.commitStart(error);
  mi.commitFinish(error);
  ASSERT_EQ(error, em_no_errors);
}

class IndexCatalogTest : public ::testing::Test {
 protected:
  std::string path() const { return folder.file("t.f.i.index"); }

  // An index whose chains hold `clusters` clusters or more, committed and
  // closed; with
  // `mergeOpen` the commit is taken while a merge is in progress.
  static index_shape build(const std::string& path, uint32_t clusters, bool mergeOpen) {
    merge_index mi;
    storage_error error = em_no_errors;
    mi.create(path, kLength, 2, error);
    EXPECT_EQ(error, em_no_errors);
    uint32_t n = 0;
    std::mt19937 random(7);
    const auto live = [&mi] {
      uint32_t total = 0;
      for (uint32_t i = 0; i < mi.chainCount(); ++i) total += mi.chainLength(i);
      return total;
    };
    while (live() < clusters || (mergeOpen && mi.mergesInProgress() == 0)) {
      const std::string k = bigKey(static_cast<uint32_t>(random() % 1000000));
      key_buffer key;
      key.assign(ConstString(k));
      mi.add(key.key(), (n++ % 1000) * 2, error);
      if (error != em_no_errors || n > 400000) {
        ADD_FAILURE() << "could not build the index, code " << error;
        break;
      }
    }
    commit(mi);
    index_shape shape = shapeOf(mi);
    commit(mi);
    mi.close();
    return shape;
  }

  // The large index is built once for the tests that read or damage it.
  static void SetUpTestSuite() {
    large = new ScratchFolder;
    largeShape = new index_shape(build(large->file("large.index"), 150, false));
  }
  static void TearDownTestSuite() {
    delete largeShape;
    delete large;
  }
  index_shape copyLarge() {
    std::filesystem::copy_file(large->file("large.index"), path());
    return *largeShape;
  }

  storage_error openCode() {
    merge_index mi;
    storage_error error = em_no_errors;
    mi.open(path(), false, error);
    if (error == em_no_errors) {
      commit(mi);
      mi.close();
    }
    return error;
  }

  ScratchFolder folder;
  static inline ScratchFolder* large = nullptr;
  static inline index_shape* largeShape = nullptr;
};

TEST_F(IndexCatalogTest, ANewIndexHoldsAnEmptyCatalogInItsFirstCluster) {
  merge_index mi;
  storage_error error = em_no_errors;
  mi.create(path(), kLength, 5, error);
  ASSERT_EQ(error, em_no_errors);
  mi.close();
  EXPECT_EQ(std::filesystem::file_size(path()), 0x40000u + kLength);
  const catalog_image image = readCatalogImage(path());
  EXPECT_EQ(image.clusters, std::vector<uint32_t>{0});
  ASSERT_EQ(image.entries.size(), 2u);
  EXPECT_EQ(image.entries[0].key, "");
  EXPECT_EQ(image.entries[0].word, kEnd);
  EXPECT_EQ(image.entries[1].word, kEnd);
}

TEST_F(IndexCatalogTest, ALargeCatalogSpillsIntoFurtherClustersAndReadsBackTheSameIndex) {
  const index_shape before = copyLarge();
  const catalog_image image = readCatalogImage(path());
  EXPECT_GE(image.clusters.size(), 2u) << "255-byte keys fill a catalog cluster with 126 clusters";

  // The entries: per chain cluster (first key, n), (last key, n); chain ends;
  // list end; no merges; list end.
  size_t i = 0;
  std::vector<uint32_t> chainLengths;
  while (i < image.entries.size() && image.entries[i].word != kEnd) {
    uint32_t length = 0;
    while (image.entries[i].word != kEnd) {
      EXPECT_EQ(image.entries[i].word, image.entries[i + 1].word);
      EXPECT_LE(image.entries[i].key, image.entries[i + 1].key);
      i += 2;
      ++length;
    }
    ++i;
    chainLengths.push_back(length);
  }
  EXPECT_EQ(chainLengths, before.chainLengths);
  ASSERT_EQ(image.entries.size(), i + 2);
  EXPECT_EQ(image.entries[i].word, kEnd);
  EXPECT_EQ(image.entries[i + 1].word, kEnd);

  merge_index mi;
  storage_error error = em_no_errors;
  mi.open(path(), false, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_EQ(shapeOf(mi), before);
  commit(mi);
  mi.close();
}

TEST_F(IndexCatalogTest, AMergeInProgressIsStoredWithItsElevenNumbersAndOutput) {
  const index_shape before = build(path(), 40, true);
  ASSERT_GT(before.merges, 0u);
  const catalog_image image = readCatalogImage(path());
  // Skip the chains to the list end, then one merge: eleven numbers, output
  // clusters, end; then the end of the merges.
  size_t i = 0;
  while (image.entries[i].word != kEnd) {
    while (image.entries[i].word != kEnd) i += 2;
    ++i;
  }
  ++i;
  ASSERT_LT(i + 11, image.entries.size());
  const uint32_t c1 = image.entries[i].word & ~run_start_bit;
  const uint32_t c2 = image.entries[i + 1].word & ~run_start_bit;
  EXPECT_EQ(c2, c1 + 1);
  EXPECT_LT(c2, before.chainLengths.size());
  EXPECT_LE(image.entries[i + 10].word & ~run_start_bit, 1u) << "the new-key flag";
  for (size_t k = i; k < i + 11; ++k) EXPECT_EQ(image.entries[k].key, "");

  merge_index mi;
  storage_error error = em_no_errors;
  mi.open(path(), false, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_EQ(shapeOf(mi), before);
  commit(mi);
  mi.close();
}

TEST_F(IndexCatalogTest, AFailedCommitWriteLeavesTheLastCommitReadable) {
  const index_shape before = copyLarge();
  const std::string good = path() + ".good";
  std::filesystem::copy_file(path(), good);
  // Opens the index, adds one entry and starts a commit; answers the number
  // of writes made (the pour-out, its merge work, the catalog clusters and
  // info blocks 0 and 1).
  const auto commitWithFailure = [&](uint64_t failingWrite) {
    merge_index mi;
    storage_error error = em_no_errors;
    mi.open(path(), false, error);
    EXPECT_EQ(error, em_no_errors);
    key_buffer key;
    key.assign(ConstString("new key"));
    mi.add(key.key(), 2, error);
    os::seam::Guard seam;
    if (failingWrite > 0) os::seam::failAt(os::seam::Op::write, failingWrite, ENOSPC);
    mi.commitStart(error);
    EXPECT_EQ(error, failingWrite > 0 ? em_write_failed : em_no_errors) << failingWrite;
    return os::seam::calls(os::seam::Op::write);
  };  // the index is dropped without finishing, as a failed server leaves it
  const uint64_t writes = commitWithFailure(0);
  ASSERT_GE(writes, 2u + 2u) << "at least two catalog clusters and two info blocks";
  for (uint64_t failing = 1; failing <= writes; ++failing) {
    std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
    commitWithFailure(failing);
    // Until info block 0 is written the last commit stands as it was; after
    // that only the recovery of an interrupted commit finds it.
    const bool recover = failing == writes;
    merge_index mi;
    storage_error error = em_no_errors;
    mi.open(path(), recover, error);
    ASSERT_EQ(error, em_no_errors) << failing;
    EXPECT_EQ(shapeOf(mi), before) << failing;
    commit(mi);
    mi.close();
  }
}

TEST_F(IndexCatalogTest, ClusterNumbersOutOfRangeOrUsedTwiceAreRefused) {
  copyLarge();
  const catalog_image image = readCatalogImage(path());
  ASSERT_GE(image.clusters.size(), 2u);
  const uint32_t clusterCount =
      static_cast<uint32_t>((std::filesystem::file_size(path()) - 0x40000) / kLength);
  // Entries 0/1 name the first chain cluster, 2/3 the second.
  const uint32_t first = image.entries[0].word;
  const uint32_t second = image.entries[2].word;
  ASSERT_NE(image.entries[2].word, kEnd);
  struct Case {
    const char* what;
    size_t pair;     // the cluster's pair of entries
    uint32_t start;  // the words put into the pair
    uint32_t fin;
  };
  const uint32_t beyond = clusterCount | run_start_bit;
  const uint32_t catalogCluster = image.clusters[1] | run_start_bit;
  const std::vector<Case> cases = {
      {"a chain cluster beyond the file", 0, beyond, beyond},
      {"a chain cluster far beyond the file", 1, beyond + 1000, beyond + 1000},
      {"a chain cluster named twice", 1, first, first},
      {"a chain cluster that is a catalog cluster", 0, catalogCluster, catalogCluster},
      {"first and last entry of a cluster disagree", 0, first, second},
  };
  const std::string good = path() + ".good";
  std::filesystem::copy_file(path(), good);
  for (const Case& c : cases) {
    std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
    patchWord(path(), image.entries[2 * c.pair].wordOffset, c.start);
    patchWord(path(), image.entries[2 * c.pair + 1].wordOffset, c.fin);
    EXPECT_EQ(openCode(), em_bad_format) << c.what;
  }

  // The continuation names a cluster beyond the file, or the first catalog
  // cluster again.
  for (uint32_t target : {clusterCount, image.clusters[0]}) {
    std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
    index_file f;
    storage_error error = em_no_errors;
    uint32_t length = 0;
    f.open(path(), false, length, error);
    cluster cl;
    cl.allocate(length, error);
    f.readCluster(cl, image.clusters[0], error);
    f.close();
    ASSERT_EQ(error, em_no_errors);
    const uint32_t last = cl.keyCount() - 1;
    patchWord(path(), 0x40000 + uint64_t{image.clusters[0]} * kLength + cl.runTop(last) * 4,
              target | run_start_bit);
    EXPECT_EQ(openCode(), em_bad_format) << target;
  }

  // The first catalog cluster named in the info blocks lies beyond the file.
  std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
  {
    std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
    for (uint32_t block : {0u, 1u}) {
      file.seekp(block * 65536 + 8);
      file.write(reinterpret_cast<const char*>(&clusterCount), 4);
    }
  }
  EXPECT_EQ(openCode(), em_bad_format);

  // A flipped byte in a catalog cluster.
  std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
  {
    std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(0x40000 + uint64_t{image.clusters[1]} * kLength + 100));
    file.put('\x5A');
  }
  EXPECT_EQ(openCode(), em_bad_format);

  std::filesystem::copy_file(good, path(), std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(openCode(), em_no_errors);
}

}  // namespace
