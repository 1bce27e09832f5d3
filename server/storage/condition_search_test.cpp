#include "storage/condition_search.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

// Keys' document lists as the index walk hands them over: each ascending,
// across keys in any order and with the same document under several keys.
using Keys = std::vector<std::vector<uint32_t>>;

std::vector<uint32_t> gather(const Keys& keys) {
  DocumentGatherer gatherer;
  for (const auto& key : keys) gatherer.add(key.data(), static_cast<uint32_t>(key.size()));
  return gatherer.take().numbers();
}

std::vector<uint32_t> expected(const Keys& keys) {
  std::set<uint32_t> all;
  for (const auto& key : keys) all.insert(key.begin(), key.end());
  return {all.begin(), all.end()};
}

Keys randomKeys(size_t keys, size_t perKey, uint32_t range, uint32_t seed) {
  std::mt19937 random(seed);
  Keys out(keys);
  for (auto& key : out) {
    std::set<uint32_t> numbers;
    while (numbers.size() < perKey) numbers.insert(static_cast<uint32_t>(random() % range));
    key.assign(numbers.begin(), numbers.end());
  }
  return out;
}

TEST(DocumentGathererTest, UnitesKeysIntoOneAscendingList) {
  const uint32_t kRun = static_cast<uint32_t>(DocumentGatherer::kRun);
  std::vector<uint32_t> longRun(kRun + 5000);
  for (uint32_t i = 0; i < longRun.size(); ++i) longRun[i] = 3 * i;
  const Keys cases[] = {
      {},
      {{}},
      {{1, 5, 9}},
      {{1, 2}, {3, 7}, {8}},               // already ascending across keys
      {{5, 9}, {1, 5}, {9}, {2}},          // out of order, shared documents
      {{4}, {4}, {4}},
      {longRun, {1, 2, 3}},                // a run beyond kRun, then more
      {longRun, {3 * kRun + 16000}, {4, 3 * kRun + 16000}, {3 * kRun + 16001}},  // grows on, then breaks
      {{1, 2}, longRun, {3 * kRun + 15000, 3 * kRun + 15001}},
      randomKeys(200, 2, 20000, 1),        // a date range: many small keys
      randomKeys(40, 3000, 50000, 2),      // several runs of kRun joined
      randomKeys(3, 30000, 1u << 30, 3),
  };
  for (const Keys& keys : cases) {
    EXPECT_EQ(gather(keys), expected(keys)) << keys.size() << " keys";
  }
}

TEST(DocumentGathererTest, IsEmptyAfterTake) {
  DocumentGatherer gatherer;
  const uint32_t a[] = {7, 3};
  gatherer.add(a, 1);
  gatherer.add(a + 1, 1);
  EXPECT_EQ(gatherer.take().numbers(), (std::vector<uint32_t>{3, 7}));
  EXPECT_TRUE(gatherer.take().empty());
  gatherer.add(a + 1, 1);
  EXPECT_EQ(gatherer.take().numbers(), (std::vector<uint32_t>{3}));
}

}  // namespace
