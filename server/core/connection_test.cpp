#include "core/connection.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// A connection keeps its answer's memory for the next request up to
// kKeptAnswerBuffer, and gives a larger buffer back once the answer is out.
TEST(Connection, KeepsAnAnswerBufferOnlyUpToItsBound) {
  const struct {
    size_t capacity;
    bool kept;
  } cases[] = {
      {4096, true},
      {kKeptAnswerBuffer, true},
      {kKeptAnswerBuffer + 1, false},
      {8 * kKeptAnswerBuffer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    WRITING_THREAD_PARAM block(-1, nullptr, nullptr);
    block.answer.reserve(c.capacity);
    block.answer.assign(c.capacity / 2, 'a');
    const size_t capacity = block.answer.capacity();
    releaseAnswerMemory(block);
    EXPECT_TRUE(block.answer.empty());
    if (c.kept) {
      EXPECT_EQ(block.answer.capacity(), capacity);
    } else {
      EXPECT_LT(block.answer.capacity(), size_t{64});
    }
  }
}

}  // namespace
