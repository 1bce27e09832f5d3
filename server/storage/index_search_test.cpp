// Index search: the three modes decided by the newest entry of each
// document across chains, seek answers, documents of long runs in batches,
// and the edges of the key listings.
#include "storage/index_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "storage/index_test_model.h"
#include "storage/merge_index.h"
#include "base/test_scratch_folder.h"

using index_test::bytesOf;
using index_test::keyOf;

namespace {

class IndexSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_error error = em_no_errors;
    mi.create(folder.file("s.index"), 1u << 16, 2, error);
    ASSERT_EQ(error, em_no_errors);
  }
  void TearDown() override {
    if (mi.state() == state_in_forward_search || mi.state() == state_in_backward_search) {
      mi.endSearch();
    }
  }
  void add(const std::string& key, uint32_t doc, bool removed = false) {
    storage_error error = em_no_errors;
    const key_buffer k = keyOf(key);
    mi.add(k.key(), doc * 2 + (removed ? 1 : 0), error);
    ASSERT_EQ(error, em_no_errors);
  }
  void commit() {
    storage_error error = em_no_errors;
    mi.commitStart(error);
    mi.commitFinish(error);
    ASSERT_EQ(error, em_no_errors);
  }
  // The keys of a whole forward walk.
  std::vector<std::string> walk(int mode) {
    std::vector<std::string> keys;
    storage_error error = em_no_errors;
    for (bool end = mi.seekFirst(mode, error); !end; end = mi.searchNext(error)) {
      keys.push_back(bytesOf(mi.currentKey()));
    }
    EXPECT_EQ(error, em_no_errors);
    mi.endSearch();
    return keys;
  }
  std::vector<uint32_t> documents(uint32_t room) {
    std::vector<uint32_t> all, batch(room);
    storage_error error = em_no_errors;
    for (;;) {
      const uint32_t n = mi.collectDocuments(batch.data(), room, error);
      EXPECT_EQ(error, em_no_errors);
      all.insert(all.end(), batch.begin(), batch.begin() + n);
      if (n < room) return all;
    }
  }
  std::vector<uint32_t> documentsOf(const std::string& key, int mode) {
    storage_error error = em_no_errors;
    const key_buffer k = keyOf(key);
    std::vector<uint32_t> docs;
    if (mi.seekForward(k.key(), mode, error) == 0) docs = documents(1024);
    EXPECT_EQ(error, em_no_errors);
    mi.endSearch();
    return docs;
  }
  // Distinct filler keys until the pool has been written out by itself.
  void fillPool(const std::string& prefix) {
    for (uint32_t i = 0;; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "%s%06u", prefix.c_str(), i);
      add(key, i);
      if (mi.poolIsEmpty()) return;
    }
  }

  ScratchFolder folder;
  merge_index mi;
};

// In mode +1 a key whose every document was replaced is skipped by seeks
// and steps both ways; mode 0 finds it, mode -1 finds only it.
TEST_F(IndexSearchTest, AKeyOfOnlyReplacedDocumentsCountsOnlyInModesZeroAndMinusOne) {
  add("K1", 1);
  add("K2", 2);
  add("K3", 3);
  add("K2", 2, true);
  using V = std::vector<std::string>;
  EXPECT_EQ(walk(1), (V{"K1", "K3"}));
  EXPECT_EQ(walk(0), (V{"K1", "K2", "K3"}));
  EXPECT_EQ(walk(-1), (V{"K2"}));

  storage_error error = em_no_errors;
  const key_buffer k2 = keyOf("K2");
  EXPECT_EQ(mi.seekForward(k2.key(), 1, error), 2);
  EXPECT_EQ(bytesOf(mi.currentKey()), "K3");
  EXPECT_FALSE(mi.searchPrevious(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "K1");
  EXPECT_TRUE(mi.searchPrevious(error));
  EXPECT_FALSE(mi.searchNext(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "K1");
  EXPECT_FALSE(mi.searchNext(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "K3");
  EXPECT_TRUE(mi.searchNext(error));
  mi.endSearch();
  EXPECT_EQ(mi.seekForward(k2.key(), 0, error), 0);
  EXPECT_EQ(documents(10), std::vector<uint32_t>{2});
  mi.endSearch();
  EXPECT_EQ(mi.countKeys(1, error), 2u);
  EXPECT_EQ(mi.countKeys(0, error), 3u);
  EXPECT_EQ(mi.countKeys(-1, error), 1u);
  EXPECT_EQ(error, em_no_errors);
}

// Entries of one document in an older and a newer chain: the newer decides.
TEST_F(IndexSearchTest, TheNewestChainDecidesForADocument) {
  add("K", 1);      // added, removed later
  add("K", 2, true);  // removed, added again later
  add("K", 3);      // only in the old chain
  fillPool("F");
  fillPool("G");  // the two one-cluster chains merge into one of two
  add("K", 1, true);
  add("K", 2);
  add("K", 4, true);  // only in the new chain
  commit();
  ASSERT_EQ(mi.chainCount(), 2u);
  ASSERT_EQ(mi.chainLength(0), 2u);
  EXPECT_EQ(documentsOf("K", 1), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(documentsOf("K", -1), (std::vector<uint32_t>{1, 4}));
  EXPECT_EQ(documentsOf("K", 0), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// The look-up of one document's entry reads the chains (what earlier runs
// wrote), in every chain and across the clusters of a long run, and never
// the pool.
TEST_F(IndexSearchTest, ChainsHoldEntryFindsAnEntryOfTheDocumentInAnyChainButNotInThePool) {
  add("K", 1);
  add("K", 5, true);
  for (uint32_t d = 0; d < 40000; ++d) add("LONG", d * 2);
  fillPool("F");
  add("K", 3);
  add("L", 2);
  commit();
  add("K", 7);
  add("M", 1);
  ASSERT_GE(mi.chainCount(), 2u);
  struct Case {
    const char* key;
    uint32_t document;
    bool held;
  } cases[] = {
      {"K", 1, true},     {"K", 5, true},      {"K", 3, true},      {"K", 2, false},
      {"K", 7, false},    {"L", 2, true},      {"L", 3, false},     {"M", 1, false},
      {"", 1, false},     {"LONG", 0, true},   {"LONG", 79998, true}, {"LONG", 79999, false},
      {"LONG", 80000, false},
  };
  storage_error error = em_no_errors;
  for (const Case& c : cases) {
    const key_buffer k = keyOf(c.key);
    EXPECT_EQ(mi.chainsHoldEntry(k.key(), c.document, error), c.held) << c.key << c.document;
  }
  EXPECT_EQ(error, em_no_errors);
  // The index stays idle and searches as before.
  EXPECT_EQ(documentsOf("K", 1), (std::vector<uint32_t>{1, 3, 7}));
}

TEST_F(IndexSearchTest, SeekAnswersTellHowTheFoundKeyRelatesToTheGivenOne) {
  storage_error error = em_no_errors;
  const key_buffer empty = keyOf("");
  EXPECT_EQ(mi.seekForward(empty.key(), 1, error), 3);  // no chains at all
  EXPECT_EQ(mi.currentKey(), keyMax);
  EXPECT_TRUE(mi.searchPrevious(error));
  mi.endSearch();
  EXPECT_TRUE(mi.seekFirst(0, error));
  mi.endSearch();

  add("AB", 1);
  add("ABC", 1);
  add("B", 1);
  struct Case {
    const char* key;
    int answer;
    const char* found;
  } cases[] = {
      {"", 1, "AB"}, {"A", 1, "AB"}, {"AB", 0, "AB"}, {"ABA", 2, "ABC"},
      {"ABD", 2, "B"}, {"B", 0, "B"}, {"C", 3, nullptr},
  };
  for (const Case& c : cases) {
    const key_buffer k = keyOf(c.key);
    EXPECT_EQ(mi.seekForward(k.key(), 1, error), c.answer) << c.key;
    if (c.found != nullptr) {
      EXPECT_EQ(bytesOf(mi.currentKey()), c.found) << c.key;
    }
    mi.endSearch();
  }
  add("", 2);
  EXPECT_EQ(mi.seekForward(empty.key(), 1, error), 0);
  EXPECT_EQ(bytesOf(mi.currentKey()), "");
  mi.endSearch();
  EXPECT_EQ(error, em_no_errors);
}

// A key whose documents fill several clusters yields them all, ascending,
// across batches of 1,024.
TEST_F(IndexSearchTest, ALongRunIsCollectedAcrossClustersInBatches) {
  std::vector<uint32_t> want;
  for (uint32_t d = 0; d < 50000; ++d) {
    add("LONG", d, d % 7 == 3);
    if (d % 7 != 3) want.push_back(d);
  }
  add("A", 1);
  add("Z", 1);
  commit();
  EXPECT_GE(mi.chainLength(0), 3u);
  EXPECT_EQ(documentsOf("LONG", 1), want);
  storage_error error = em_no_errors;
  const key_buffer z = keyOf("Z");
  ASSERT_EQ(mi.seekForward(z.key(), 0, error), 0);
  ASSERT_FALSE(mi.searchPrevious(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "LONG");
  EXPECT_EQ(documents(1024).size(), 50000u);
  ASSERT_FALSE(mi.searchPrevious(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "A");
  ASSERT_FALSE(mi.searchNext(error));
  EXPECT_EQ(bytesOf(mi.currentKey()), "LONG");
  EXPECT_EQ(documents(7).size(), 50000u);
  mi.endSearch();
  EXPECT_EQ(error, em_no_errors);
}

TEST_F(IndexSearchTest, ListingsStopAtTheirEdges) {
  add("A", 1);
  add("B", 1);
  add("D", 1);
  storage_error error = em_no_errors;
  auto listFrom = [&](uint32_t skip, uint32_t count) {
    StringBuffer out;
    mi.listFrom(skip, count, 1, type_text, out, error);
    return out;
  };
  EXPECT_EQ(listFrom(1, 5), "#1#B#\r\n#1#D#\r\n");
  EXPECT_EQ(listFrom(3, 5), "");
  EXPECT_EQ(listFrom(100, 5), "");
  EXPECT_EQ(listFrom(0, 0), "");
  EXPECT_EQ(listFrom(0, 2), "#1#A#\r\n#1#B#\r\n");

  auto listAtKey = [&](const std::string& value, uint32_t count) {
    StringBuffer out;
    EXPECT_EQ(mi.listAtKey(ConstString(value.data(), value.size()), type_text, 1, count, out,
                           error),
              value_ok);
    return out;
  };
  EXPECT_EQ(listAtKey("b", 5), "#1#B#\r\n#1#D#\r\n");  // folded to B
  EXPECT_EQ(listAtKey("C", 1), "#1#D#\r\n");
  EXPECT_EQ(listAtKey("E", 5), "");
  EXPECT_EQ(listAtKey("A", 0), "");

  // The backward listing: the current key last, up to count lines.
  auto backward = [&](const std::string& value, uint32_t count) {
    StringBuffer out;
    const key_buffer k = keyOf(value);
    bool atStart = false;
    if (mi.seekForward(k.key(), 1, error) != 0) atStart = mi.searchPrevious(error);
    if (!atStart) mi.listBackward(count, type_text, out, error);
    mi.endSearch();
    return out;
  };
  EXPECT_EQ(backward("B", 3), "#1#A#\r\n#1#B#\r\n");  // one key before: two lines
  EXPECT_EQ(backward("B", 1), "#1#B#\r\n");
  EXPECT_EQ(backward("C", 2), "#1#A#\r\n#1#B#\r\n");  // between B and D: ends on B
  EXPECT_EQ(backward("Z", 2), "#1#B#\r\n#1#D#\r\n");  // beyond the last key
  EXPECT_EQ(backward("0", 2), "");                   // before the first key
  EXPECT_EQ(error, em_no_errors);
  EXPECT_EQ(mi.state(), state_neutral);
}

TEST_F(IndexSearchTest, ListingsPrintKeysAsTextsOfTheirType) {
  for (int64_t v : {5, -1, 0}) {
    key_buffer k;
    int64Key(v, k);
    storage_error error = em_no_errors;
    mi.add(k.key(), 2, error);
    ASSERT_EQ(error, em_no_errors);
  }
  storage_error error = em_no_errors;
  StringBuffer out;
  mi.listFrom(0, 10, 1, type_int64, out, error);
  EXPECT_EQ(out, "#2#-1#\r\n#1#0#\r\n#1#5#\r\n");
  out.clear();
  EXPECT_EQ(mi.listAtKey(ConstString("0", 1), type_int64, 1, 10, out, error), value_ok);
  EXPECT_EQ(out, "#1#0#\r\n#1#5#\r\n");
  out.clear();
  // A value that is not of the field's type lists nothing and says why.
  EXPECT_NE(mi.listAtKey(ConstString("x1", 2), type_int64, 1, 10, out, error), value_ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(error, em_no_errors);
  EXPECT_EQ(mi.state(), state_neutral);
}

}  // namespace
