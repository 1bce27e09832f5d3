#include "lang/document_numbers_list.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

DocumentNumbersList listOf(std::vector<uint32_t> numbers) { return DocumentNumbersList(std::move(numbers)); }

TEST(DocumentNumbersList, IntersectAndUniteKeepOrderAndOneCopy) {
  const auto a = listOf({1, 3, 5, 7, 9});
  const auto b = listOf({0, 3, 4, 9, 10});
  EXPECT_EQ(DocumentNumbersList::intersect(a, b).numbers(), (std::vector<uint32_t>{3, 9}));
  EXPECT_EQ(DocumentNumbersList::unite(a, b).numbers(),
            (std::vector<uint32_t>{0, 1, 3, 4, 5, 7, 9, 10}));
  EXPECT_TRUE(DocumentNumbersList::intersect(a, DocumentNumbersList()).empty());
  EXPECT_EQ(DocumentNumbersList::unite(DocumentNumbersList(), b).numbers(), b.numbers());
  EXPECT_EQ(DocumentNumbersList::unite(a, a).numbers(), a.numbers());
  // Lists side by side, in either order, and lists that meet in one number.
  const struct {
    std::vector<uint32_t> a, b, united;
  } cases[] = {
      {{1, 2}, {5, 6}, {1, 2, 5, 6}},
      {{5, 6}, {1, 2}, {1, 2, 5, 6}},
      {{1, 5}, {5, 6}, {1, 5, 6}},
      {{5, 6}, {1, 5}, {1, 5, 6}},
      {{7}, {7}, {7}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DocumentNumbersList::unite(listOf(c.a), listOf(c.b)).numbers(), c.united);
  }
}

// Many overlapping runs of many sizes, given in random order: the joiner
// gives their union, sorted and without duplicates.
TEST(ListJoiner, UnitesManyOverlappingRuns) {
  std::mt19937 random(7);
  for (int runs : {0, 1, 2, 3, 31, 32, 33, 1000, 5000}) {
    ListJoiner joiner;
    std::set<uint32_t> expected;
    for (int r = 0; r < runs; ++r) {
      std::set<uint32_t> run;
      const int size = static_cast<int>(random() % 40);
      for (int i = 0; i < size; ++i) run.insert(static_cast<uint32_t>(random() % 3000));
      expected.insert(run.begin(), run.end());
      joiner.add(listOf(std::vector<uint32_t>(run.begin(), run.end())));
    }
    EXPECT_EQ(joiner.take().numbers(), std::vector<uint32_t>(expected.begin(), expected.end()))
        << runs << " runs";
    // take() leaves the joiner empty.
    EXPECT_TRUE(joiner.take().empty());
  }
}

}  // namespace
