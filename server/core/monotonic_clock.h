// The one clock of the connection limits: milliseconds of the system's
// monotonic clock, which never jumps when the wall clock is set.
#pragma once

#include <chrono>
#include <cstdint>

inline uint64_t monotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
