#include "core/connection_registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Admission = ConnectionRegistry::Admission;

// A registry of three connections with a 60-second idle time-out whose
// shutdowns are recorded instead of made.
struct RegistryFixture : ::testing::Test {
  std::vector<int> shut;
  ConnectionRegistry registry{3, 60'000, [this](int socket) { shut.push_back(socket); }};

  ConnectionRegistry::Entry* admit(int socket, uint64_t nowMs, Admission expected = Admission::admitted) {
    Admission outcome;
    ConnectionRegistry::Entry* entry = registry.admit(socket, nowMs, outcome);
    EXPECT_EQ(outcome, expected) << "socket " << socket;
    EXPECT_EQ(entry == nullptr, expected == Admission::refused);
    return entry;
  }
};

TEST_F(RegistryFixture, AtTheLimitTheOldestWaitingConnectionMakesRoom) {
  auto* a = admit(10, 1000);
  auto* b = admit(11, 2000);
  auto* c = admit(12, 3000);
  // a works, b has a request in the lane: c is the one displaced, not the
  // older a and b.
  registry.markWorking(a);
  registry.setBusy(b, true);
  auto* d = admit(13, 4000, Admission::displacing);
  EXPECT_EQ(shut, std::vector<int>{12});
  EXPECT_TRUE(c->closing());
  EXPECT_FALSE(a->closing() || b->closing() || d->closing());
  // c still holds its descriptor until its threads remove it, but does not
  // count against the limit: the next one displaces d.
  EXPECT_EQ(registry.size(), 4u);
  admit(14, 5000, Admission::displacing);
  EXPECT_EQ(shut, (std::vector<int>{12, 13}));

  // b refused at logon is waiting again, and now the oldest.
  registry.setBusy(b, false);
  registry.remove(c);
  admit(15, 6000, Admission::displacing);
  EXPECT_EQ(shut, (std::vector<int>{12, 13, 11}));
}

TEST_F(RegistryFixture, WhenEveryConnectionWorksTheNewOneIsRefused) {
  std::vector<ConnectionRegistry::Entry*> entries;
  for (int socket = 20; socket < 23; ++socket) entries.push_back(admit(socket, 1000));
  for (auto* entry : entries) registry.markWorking(entry);
  admit(23, 2000, Admission::refused);
  EXPECT_TRUE(shut.empty());
  // A connection that ends leaves room.
  registry.remove(entries[1]);
  EXPECT_EQ(registry.size(), 2u);
  admit(24, 3000);
}

TEST_F(RegistryFixture, WaitingConnectionsPastTheIdleTimeOutAreClosedOnce) {
  auto* a = admit(30, 1000);
  auto* b = admit(31, 2000);
  auto* c = admit(32, 3000);
  registry.setBusy(a, true);  // queued for the lane: not idle
  EXPECT_EQ(registry.closeIdle(61'999), 0u);
  EXPECT_EQ(registry.closeIdle(62'000), 1u);
  EXPECT_EQ(shut, std::vector<int>{31});
  EXPECT_EQ(registry.closeIdle(62'500), 0u);  // b is already closing
  registry.markWorking(c);                    // working: never idle
  EXPECT_EQ(registry.closeIdle(10'000'000), 0u);
  registry.setBusy(a, false);
  EXPECT_EQ(registry.closeIdle(10'000'000), 1u);
  EXPECT_EQ(shut, (std::vector<int>{31, 30}));
  EXPECT_TRUE(a->closing() && b->closing() && !c->closing());
  registry.remove(a);
  registry.remove(b);
  registry.remove(c);
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
