#include "core/connection_limits.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionDefaultsTest, ConnectionsFollowDescriptorsAndThreads) {
  using connection_defaults::connectionLimit;
  struct Case {
    size_t descriptors, openNow, threads, expected;
  };
  const Case cases[] = {
      {1024, 10, 100'000, 1024 - 10 - 256},  // a quarter of 1,024 kept back
      {96, 8, 100'000, 96 - 8 - 32},          // at least 32 kept back
      {1'048'576, 10, 60'000, 30'000},        // two threads a connection
      {40, 10, 100'000, 1},                   // nothing left: still one
      {1024, 10, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionLimit(c.descriptors, c.openNow, c.threads), c.expected)
        << c.descriptors << " descriptors, " << c.openNow << " open, " << c.threads << " threads";
  }
}

TEST(ConnectionDefaultsTest, MachineFiguresAreSane) {
  const size_t limit = connection_defaults::raiseDescriptorLimit();
  const size_t open = connection_defaults::openDescriptors();
  EXPECT_GE(open, 3u);  // at least the standard streams
  EXPECT_LT(open, limit);
  EXPECT_GT(connection_defaults::threadsAvailable(), 2u);
  EXPECT_GE(connection_defaults::bodyMemory(), size_t{256} << 20);
}

}  // namespace
