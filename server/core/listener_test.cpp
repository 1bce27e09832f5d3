#include "core/listener.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A fake clock that only moves when the admission limit sleeps.
TEST(AdmissionLimitTest, SixteenPerClockSecond) {
  uint64_t now = 5250;
  std::vector<uint64_t> sleeps;
  AdmissionLimit limit([&] { return now; }, [&](uint64_t ms) {
    sleeps.push_back(ms);
    now += ms;
  });

  for (int i = 0; i < 16; ++i) limit.admit();
  EXPECT_TRUE(sleeps.empty());
  limit.admit();  // the seventeenth of second 5 waits for second 6
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(now, 6000u);
  // Second 6 started with that connection: fifteen more pass at once.
  for (int i = 0; i < 15; ++i) limit.admit();
  EXPECT_EQ(sleeps.size(), 1u);
  limit.admit();
  EXPECT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(now, 7000u);

  // A connection in a later second starts a fresh count.
  now = 9100;
  for (int i = 0; i < 16; ++i) limit.admit();
  EXPECT_EQ(sleeps.size(), 2u);
}

}  // namespace
