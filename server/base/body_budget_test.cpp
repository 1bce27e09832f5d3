#include "base/body_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using Wait = BodyBudget::Wait;
using Clock = BodyBudget::Clock;

const Clock::time_point kNever = Clock::time_point::max();

void waitUntilWaiting(const BodyBudget& budget, size_t count) {
  while (budget.waiting() != count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(BodyBudgetTest, ABodyThatDoesNotFitWaitsInLineUntilRoomFrees) {
  BodyBudget budget(100);
  BodyBudget::Share first(&budget);
  ASSERT_EQ(first.grow(90, kNever, nullptr), Wait::taken);

  // 50 does not fit; 5 would, but comes later and waits behind it.
  BodyBudget::Share big(&budget), small(&budget);
  auto bigDone = std::async(std::launch::async, [&] { return big.grow(50, kNever, nullptr); });
  waitUntilWaiting(budget, 1);
  std::atomic<bool> smallTaken{false};
  auto smallDone = std::async(std::launch::async, [&] {
    Wait w = small.grow(5, kNever, nullptr);
    smallTaken = true;
    return w;
  });
  waitUntilWaiting(budget, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(smallTaken);

  first.release();
  EXPECT_EQ(bigDone.get(), Wait::taken);
  EXPECT_EQ(smallDone.get(), Wait::taken);
  EXPECT_EQ(budget.inUse(), 55u);
  big.release();
  small.release();
  EXPECT_EQ(budget.inUse(), 0u);
}

TEST(BodyBudgetTest, AWaitEndsAtItsDeadlineOrWhenItsConnectionIsGone) {
  BodyBudget budget(10);
  BodyBudget::Share full(&budget);
  ASSERT_EQ(full.grow(10, kNever, nullptr), Wait::taken);
  BodyBudget::Share other(&budget);
  EXPECT_EQ(other.grow(1, Clock::now() + std::chrono::milliseconds(30), nullptr), Wait::timedOut);
  std::atomic<bool> gone{false};
  auto cancelled = std::async(std::launch::async, [&] {
    return other.grow(1, kNever, [&] { return gone.load(); });
  });
  gone = true;
  EXPECT_EQ(cancelled.get(), Wait::cancelled);
  EXPECT_EQ(other.held(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.inUse(), 10u);
}

TEST(BodyBudgetTest, WhenAllRoomIsHeldByWaitersTheYoungestGivesWay) {
  // Two bodies of 90 and 70 have received 50 each and need more: neither
  // can ever finish unless one gives its room up.
  BodyBudget budget(100);
  BodyBudget::Share older(&budget), younger(&budget);
  ASSERT_EQ(older.grow(50, kNever, nullptr), Wait::taken);
  ASSERT_EQ(younger.grow(50, kNever, nullptr), Wait::taken);
  auto olderDone = std::async(std::launch::async, [&] { return older.grow(40, kNever, nullptr); });
  waitUntilWaiting(budget, 1);
  EXPECT_EQ(younger.grow(20, kNever, nullptr), Wait::refused);
  younger.release();  // its connection is closed
  EXPECT_EQ(olderDone.get(), Wait::taken);
  EXPECT_EQ(older.held(), 90u);

  // Room held by a body that is not waiting will come back: no one is
  // refused meanwhile.
  BodyBudget::Share waiter(&budget);
  EXPECT_EQ(waiter.grow(20, Clock::now() + std::chrono::milliseconds(300), nullptr), Wait::timedOut);
}

}  // namespace
