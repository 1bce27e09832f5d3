// The accept loop of the main thread, with the admission limit (at most 16
// new connections are handed to reading threads per clock second) and the
// connection limit: each accepted connection is registered, displacing the
// oldest connection still waiting for its first answer when the limit is
// reached, or refused when every connection works. Between connections the
// loop wakes four times a second to close the connections that have waited
// too long for their first request.
#pragma once

#include <cstdint>
#include <functional>

#include "core/connection_limits.h"
#include "core/execution_lane.h"

class Logger;
class Parser;

// Counts admitted connections per clock second (milliseconds since system
// start divided by 1000). The seventeenth connection of a second waits until
// the next second, which then starts with a count of 1.
class AdmissionLimit {
 public:
  static constexpr int kPerSecond = 16;

  // `nowMs` reads the clock; `sleepMs` waits about that long.
  AdmissionLimit(std::function<uint64_t()> nowMs, std::function<void(uint64_t)> sleepMs);
  // The system's monotonic clock and a real sleep.
  AdmissionLimit();

  // Called for each accepted connection; returns when it may be served.
  void admit();

 private:
  std::function<uint64_t()> nowMs_;
  std::function<void(uint64_t)> sleepMs_;
  uint64_t second_;
  int count_ = 0;
};

// Accepts connections on `listener` for ever and starts a reading thread for
// each. Returns only when accepting fails for good, after printing why; the
// caller ends the process.
void acceptConnections(int listener, LaneSemaphore& parserSemaphore, Parser& parser, Logger& logger,
                       ConnectionLimits& limits);
