#include "base/body_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Content written at each stage survives growth from the heap into mapped
// pages and within them, and a moved buffer keeps it.
TEST(BodyBufferTest, GrowsKeepingItsContentAcrossHeapAndPages) {
  BodyBuffer buffer;
  EXPECT_EQ(ConstString(buffer), "");
  std::string expected;
  size_t capacity = 100;
  for (int stage = 0; capacity <= 8 * 1024 * 1024; ++stage, capacity *= 4) {
    buffer.reserve(capacity);
    ASSERT_GE(buffer.capacity(), capacity);
    const size_t from = buffer.size();
    for (size_t i = from; i < capacity; ++i) buffer.data()[i] = static_cast<char>('a' + (i + stage) % 26);
    buffer.resize(capacity);
    for (size_t i = from; i < capacity; ++i) expected.push_back(static_cast<char>('a' + (i + stage) % 26));
    ASSERT_TRUE(ConstString(buffer) == expected) << "capacity " << capacity;
  }
  BodyBuffer moved = std::move(buffer);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_TRUE(ConstString(moved) == expected);
  moved.clear();
  EXPECT_EQ(moved.capacity(), 0u);
}

}  // namespace
