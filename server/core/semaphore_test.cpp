#include "core/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads hand a one-count semaphore around as the execution lane is handed
// between connections. A lost wake-up leaves a waiter asleep while the count
// is free, so its timed wait runs out; with a sound semaphore a wait can
// only run out when the holders keep the count for the whole slice, which
// they never do here.
//
// Each case runs with and without the spin before sleeping: a count released
// while a waiter spins, or just as it stops spinning, must not be lost
// either.
class SemaphoreHandOff : public ::testing::TestWithParam<std::chrono::microseconds> {};

TEST_P(SemaphoreHandOff, HandsTheCountAroundWithoutLostWakeUps) {
  const std::chrono::microseconds spin = GetParam();
  Semaphore lane(1);
  std::atomic<int> timeouts{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 400; ++i) {
        while (!lane.try_acquire_for(std::chrono::seconds(3), spin)) ++timeouts;
        if (inside.fetch_add(1) != 0) overlapped = true;
        inside.fetch_sub(1);
        lane.release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_FALSE(overlapped.load());
}

// The hand-off of a connection's two threads: each release must wake the
// partner asleep on the other semaphore, round after round.
TEST_P(SemaphoreHandOff, PingPongBetweenTwoThreadsWakesEveryTime) {
  const std::chrono::microseconds spin = GetParam();
  Semaphore ready(0), sent(0);
  std::atomic<int> timeouts{0};
  constexpr int kRounds = 3000;
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      while (!ready.try_acquire_for(std::chrono::seconds(3), spin)) ++timeouts;
      sent.release();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ready.release();
    while (!sent.try_acquire_for(std::chrono::seconds(3), spin)) ++timeouts;
  }
  writer.join();
  EXPECT_EQ(timeouts.load(), 0);
  EXPECT_FALSE(ready.try_acquire());
  EXPECT_FALSE(sent.try_acquire());
}

INSTANTIATE_TEST_SUITE_P(Spin, SemaphoreHandOff,
                         ::testing::Values(std::chrono::microseconds(0), std::chrono::microseconds(50)),
                         [](const ::testing::TestParamInfo<std::chrono::microseconds>& spin) {
                           return spin.param.count() == 0 ? std::string("Sleeping")
                                                          : std::string("Spinning");
                         });

// A spin longer than the whole wait still ends with the wait.
TEST(Semaphore, ASpinNeverOutlastsTheWait) {
  Semaphore empty(0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(empty.try_acquire_for(std::chrono::milliseconds(20), std::chrono::seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(Semaphore, CountsUpToItsCeilingAndTimesOutWhenEmpty) {
  Semaphore binary(0);
  EXPECT_FALSE(binary.try_acquire());
  EXPECT_FALSE(binary.try_acquire_for(std::chrono::milliseconds(20)));
  binary.release();
  binary.release();  // stays at one
  EXPECT_TRUE(binary.try_acquire());
  EXPECT_FALSE(binary.try_acquire());

  Semaphore three(0, 3);
  for (int i = 0; i < 5; ++i) three.release();
  int taken = 0;
  while (three.try_acquire()) ++taken;
  EXPECT_EQ(taken, 3);
}

}  // namespace
