#include "core/logon_throttle.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kHome = 0x7F000001;   // 127.0.0.1
constexpr uint32_t kOther = 0x0A000005;  // 10.0.0.5

TEST(LogonThrottleTest, DelayGrowsAfterTheFreeFailuresUpToItsCap) {
  const uint64_t expected[] = {0, 0, 0, 0, 100, 200, 400, 800, 1600, 2000, 2000, 2000};
  for (int n = 0; n < static_cast<int>(std::size(expected)); ++n) {
    EXPECT_EQ(LogonThrottle::delayFor(n), expected[n]) << n;
  }
  EXPECT_EQ(LogonThrottle::delayFor(1'000'000), LogonThrottle::kMaxDelayMs);
}

TEST(LogonThrottleTest, OneConnectionIsSlowedThenClosedAfterItsLastAnswer) {
  LogonThrottle throttle;
  uint64_t now = 1'000'000;
  for (int n = 1; n <= LogonThrottle::kCloseAfter; ++n) {
    LogonThrottle::Verdict v = throttle.failed(kHome, n, now);
    EXPECT_EQ(v.delayMs, LogonThrottle::delayFor(n)) << n;
    EXPECT_TRUE(v.answer);
    EXPECT_EQ(v.close, n == LogonThrottle::kCloseAfter) << n;
    now += v.delayMs + 1;  // the client sends its next guess once answered
  }
}

TEST(LogonThrottleTest, FailuresCountPerAddressAcrossConnectionsNotPerUser) {
  LogonThrottle throttle;
  const uint64_t now = 5'000'000;
  // Many connections from one address, each failing once at the same moment:
  // the address's count slows them, and their answers leave one delay apart.
  uint64_t lastDue = 0;
  int answered = 0;
  for (int connection = 0; connection < 40; ++connection) {
    LogonThrottle::Verdict v = throttle.failed(kHome, 1, now);
    EXPECT_EQ(v.failures, connection + 1);
    if (!v.answer) {
      // Beyond the longest wait: closed at once.
      EXPECT_TRUE(v.close);
      EXPECT_GT(lastDue + LogonThrottle::kMaxDelayMs - now, LogonThrottle::kMaxWaitMs);
      continue;
    }
    ++answered;
    const uint64_t due = now + v.delayMs;
    if (v.delayMs > 0 && lastDue > 0) {
      EXPECT_GE(due - lastDue, LogonThrottle::delayFor(v.failures));
    }
    lastDue = std::max(lastDue, due);
    EXPECT_LE(v.delayMs, LogonThrottle::kMaxWaitMs);
  }
  EXPECT_LT(answered, 40);
  // Another address starts from nothing.
  EXPECT_EQ(throttle.failed(kOther, 1, now).delayMs, 0u);
  // An address is forgotten once it has stopped failing for long enough.
  const LogonThrottle::Verdict later = throttle.failed(kHome, 1, now + LogonThrottle::kForgetAfterMs + 60'000);
  EXPECT_EQ(later.failures, 1);
  EXPECT_EQ(later.delayMs, 0u);
}

TEST(LogonThrottleTest, RememberedAddressesAreBounded) {
  LogonThrottle throttle;
  for (uint32_t a = 0; a < LogonThrottle::kMaxAddresses + 100; ++a) throttle.failed(0x0B000000 + a, 1, 1000 + a);
  EXPECT_EQ(throttle.addresses(), LogonThrottle::kMaxAddresses);
  // The most recent keeps its count; the least recent made way.
  EXPECT_EQ(throttle.failed(0x0B000000 + LogonThrottle::kMaxAddresses + 99, 1, 6000).failures, 2);
  EXPECT_EQ(throttle.failed(0x0B000000, 1, 6000).failures, 1);
}

}  // namespace
