// Slowing down password guessing. Failed logons (an unknown user or a wrong
// password) are counted per connection and per client address, never per
// user name, so failures can slow and close the guesser's connections but
// never lock a user out: a correct logon is answered at once from anywhere.
//
// After kFreeFailures failures the answer to each further failure waits:
// kFirstDelay, doubling with each failure up to kMaxDelay, the count being
// the larger of the connection's and the address's. Failures from one
// address are answered at least that delay apart, however many connections
// they come on; an answer that would have to wait more than kMaxWait is not
// given, and its connection is closed at once. A connection is closed after
// the answer to its kCloseAfter-th failure. An address is forgotten
// kForgetAfter after its last failure; at most kMaxAddresses are kept, the
// least recently failed making way.
//
// The delay is the caller's to take, outside the execution lane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

class LogonThrottle {
 public:
  static constexpr int kFreeFailures = 3;
  static constexpr uint64_t kFirstDelayMs = 100;
  static constexpr uint64_t kMaxDelayMs = 2000;
  static constexpr uint64_t kMaxWaitMs = 30'000;
  static constexpr int kCloseAfter = 10;
  static constexpr uint64_t kForgetAfterMs = 15 * 60 * 1000;
  static constexpr size_t kMaxAddresses = 4096;

  struct Verdict {
    uint64_t delayMs = 0;  // wait this long before the answer goes out
    bool answer = true;    // false: close the connection now, without it
    bool close = false;    // close the connection after the answer
    int failures = 0;      // the count that chose the delay
  };

  // The delay for the n-th failure.
  static uint64_t delayFor(int failures);

  // A logon failed at `nowMs` on a connection from `address` (IPv4, host
  // order) that has now failed `connectionFailures` times.
  Verdict failed(uint32_t address, int connectionFailures, uint64_t nowMs);

  // Addresses remembered.
  size_t addresses() const;

 private:
  struct Record {
    int failures = 0;
    uint64_t lastFailureMs = 0;
    uint64_t lastAnswerMs = 0;  // when the latest delayed answer was due
  };

  // The record of `address`, made room for when new; called with the lock.
  Record& recordOf(uint32_t address, uint64_t nowMs);

  mutable std::mutex lock_;
  std::unordered_map<uint32_t, Record> records_;
};
