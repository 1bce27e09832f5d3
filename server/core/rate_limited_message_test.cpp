#include "core/rate_limited_message.h"

#include <gtest/gtest.h>

namespace {

TEST(RateLimitedMessageTest, OncePerSecondCarryingTheEventsItStandsFor) {
  RateLimitedMessage message;
  EXPECT_EQ(message.occurred(10'000), 1u);  // the first is printed at once
  EXPECT_EQ(message.occurred(10'001), 0u);
  EXPECT_EQ(message.occurred(10'999), 0u);
  EXPECT_EQ(message.occurred(11'000), 3u);  // a second later: the two held back and this one
  EXPECT_EQ(message.occurred(11'500), 0u);
  EXPECT_EQ(message.occurred(60'000), 2u);
  EXPECT_EQ(message.occurred(60'000, 5), 0u);  // several events at once
  EXPECT_EQ(message.occurred(61'000, 2), 7u);
}

}  // namespace
