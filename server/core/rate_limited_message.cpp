// Once-per-second console messages.
#include "core/rate_limited_message.h"

uint64_t RateLimitedMessage::occurred(uint64_t nowMs, uint64_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  pending_ += count;
  // Events are counted before this check, so held-back ones ride along in the next print; after
  // printing at 10'000, events wait until 11'000.
  if (printed_ && nowMs - lastPrintMs_ < kIntervalMs) return 0;
  printed_ = true;
  lastPrintMs_ = nowMs;
  const uint64_t events = pending_;
  pending_ = 0;
  return events;
}
