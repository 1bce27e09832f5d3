#include "storage/condition_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/test_scratch_folder.h"
#include "lang/table_definition.h"
#include "storage/index_test_model.h"
#include "storage/key_batch.h"
#include "storage/merge_index.h"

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
      // Dense runs, sorted through a bitmap: word edges, duplicates, zero.
      {{64, 127, 128}, {0, 63, 64}, {1, 127}, {0}},
      randomKeys(110, 90, 12000, 4),       // a date range at a million documents
      randomKeys(300, 40, 12000 * 32, 5),  // near the density limit
      randomKeys(50, 50, 1u << 30, 6),     // sparse over every document number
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

// ---- the index walk of each operator against a model ----------------------

using index_test::IndexModel;
using index_test::keyOf;

// The documents a test finds in the model: the union, over the keys the
// operator accepts, of the documents that count in the mode.
std::vector<uint32_t> modelAnswer(const IndexModel& model, ConditionOperator op,
                                  const std::string& value, const std::string& upper, int mode) {
  const auto& entries = model.entries;
  // The accepted keys are one stretch of the ordered keys, except for ne.
  auto from = entries.begin();
  auto to = entries.end();
  switch (op) {
    case ConditionOperator::eq:
      from = entries.lower_bound(value);
      to = entries.upper_bound(value);
      break;
    case ConditionOperator::lt: to = entries.lower_bound(value); break;
    case ConditionOperator::le: to = entries.upper_bound(value); break;
    case ConditionOperator::ne: break;
    case ConditionOperator::ge: from = entries.lower_bound(value); break;
    case ConditionOperator::gt: from = entries.upper_bound(value); break;
    case ConditionOperator::prefix:
      from = to = entries.lower_bound(value);
      while (to != entries.end() && to->first.compare(0, value.size(), value) == 0) ++to;
      break;
    case ConditionOperator::range:
      from = entries.lower_bound(value);
      to = upper < value ? from : entries.upper_bound(upper);
      break;
  }
  std::vector<uint32_t> out;
  for (auto it = from; it != to; ++it) {
    if (op == ConditionOperator::ne && it->first == value) continue;
    for (const auto& [doc, word] : it->second) {
      if (IndexModel::wordCounts(word, mode)) out.push_back(doc);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// An index of many chains (a merge multiplier of 2 over small clusters, with
// merges in progress), new documents and replaced ones (removals under old
// keys), with the pool sometimes full and sometimes written out: every
// operator, mostly ranges and prefixes, answers exactly the model's
// documents in all three modes, and the walks in both directions, seeks and
// listings equal the model too. Dense answers (many documents of a range)
// go through the bitmap, sparse ones through the sorts.
TEST(ConditionSearchModel, EveryOperatorOverManyChainsEqualsTheModel) {
  ScratchFolder folder;
  std::mt19937 rng(22);
  auto index = std::make_shared<merge_index>();
  storage_error error = em_no_errors;
  index->create(folder.file("title.index"), 1u << 16, 2, error);
  ASSERT_EQ(error, em_no_errors);
  FieldDefinition field;
  field.field_name = "title";
  field.type = type_text;
  IndexDefinition definition;
  definition.index_name = "bystart";
  definition.index = index;

  const std::string alphabet = "ABCDE0123";
  auto text = [&](size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) out += alphabet[rng() % alphabet.size()];
    return out;
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 1500; ++i) keys.push_back(text(1 + rng() % 8));

  IndexModel model;
  uint32_t documents = 0;
  uint32_t mostChains = 0, searchesOverThePool = 0, denseAnswers = 0;
  for (int round = 0; round < 14; ++round) {
    key_batch batch;
    const bool asBatch = round % 2 == 0;
    const uint32_t n = 1000 + static_cast<uint32_t>(rng() % 5000);
    for (uint32_t i = 0; i < n; ++i) {
      // Half of the keys are long and nearly unique (one document each, as
      // dates at a small table), so that the pool fills many clusters.
      std::string key = keys[rng() % keys.size()];
      if (rng() % 2 == 0) key += text(30 + rng() % 30);
      uint32_t word = documents++ * 2;
      if (rng() % 4 == 0) word = static_cast<uint32_t>(rng() % documents) * 2 + 1;
      if (asBatch) batch.add(keyOf(key).key(), word);
      else index->add(keyOf(key).key(), word, error);
      ASSERT_EQ(error, em_no_errors);
      model.add(key, word);
    }
    if (asBatch) index->add(batch, error);
    ASSERT_EQ(error, em_no_errors);
    if (round % 5 == 4) {
      index->commitStart(error);
      index->commitFinish(error);
      ASSERT_EQ(error, em_no_errors);
    }
    mostChains = std::max(mostChains, index->chainCount());
    if (!index->poolIsEmpty()) ++searchesOverThePool;

    for (int q = 0; q < 6; ++q) {
      ConditionTest test;
      test.field = &field;
      test.index = &definition;
      // Mostly ranges and prefixes; eq, lt, le, ne, ge and gt now and then.
      const uint32_t kind = static_cast<uint32_t>(rng() % 13);
      test.op = kind < 4   ? ConditionOperator::range
                : kind < 7 ? ConditionOperator::prefix
                           : static_cast<ConditionOperator>(kind - 7);
      // Values that are keys, their prefixes, and texts that are not keys.
      std::string value = rng() % 2 ? keys[rng() % keys.size()] : text(1 + rng() % 3);
      std::string upper = rng() % 2 ? keys[rng() % keys.size()] : text(1 + rng() % 4);
      if (upper < value && rng() % 4 != 0) std::swap(value, upper);
      test.value = ConstString(value.data(), value.size());
      test.upper = ConstString(upper.data(), upper.size());
      for (int mode : {1, 0, -1}) {
        const std::vector<uint32_t> want = modelAnswer(model, test.op, value, upper, mode);
        if (want.size() * 32 > documents) ++denseAnswers;
        ASSERT_EQ(runConditionTest(test, mode).numbers(), want)
            << "round " << round << " operator " << static_cast<int>(test.op) << " '" << value
            << "' '" << upper << "' mode " << mode;
        ASSERT_EQ(index->state(), state_neutral);
      }
    }
    if (round % 7 == 6) {
      for (int mode : {1, 0, -1}) {
        std::vector<std::string> probes;
        for (int p = 0; p < 4; ++p) probes.push_back(rng() % 2 ? keys[rng() % keys.size()] : text(2));
        index_test::IndexChecker check(*index, model, mode, rng);
        ASSERT_TRUE(check.all(probes)) << "round " << round << ": " << check.failure;
      }
    }
  }
  // The rounds reached what they are meant to cover.
  EXPECT_GE(mostChains, 4u);
  EXPECT_GT(searchesOverThePool, 10u);
  EXPECT_GT(denseAnswers, 20u);
  index->commitStart(error);
  index->commitFinish(error);
  index->close();
}

}  // namespace
