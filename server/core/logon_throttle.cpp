// Failed-logon counting and the delays it calls for.
#include "core/logon_throttle.h"

#include <algorithm>

// No delay up to kFreeFailures failures; after that kFirstDelayMs doubles once per further
// failure, so kFreeFailures+3 failures gives 4×kFirstDelayMs, capped at kMaxDelayMs.
uint64_t LogonThrottle::delayFor(int failures) {
  if (failures <= kFreeFailures) return 0;
  uint64_t delay = kFirstDelayMs;
  for (int n = kFreeFailures + 1; n < failures && delay < kMaxDelayMs; ++n) delay *= 2;
  return std::min(delay, kMaxDelayMs);
}

LogonThrottle::Verdict LogonThrottle::failed(uint32_t address, int connectionFailures, uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  Record& record = recordOf(address, nowMs);
  ++record.failures;
  record.lastFailureMs = nowMs;

  Verdict verdict;
  // The larger of the connection's count and the address's count sets the delay, so opening a new
  // connection does not start the count again.
  verdict.failures = std::max(connectionFailures, record.failures);
  const uint64_t delay = delayFor(verdict.failures);
  verdict.close = connectionFailures >= kCloseAfter;
  if (delay == 0) return verdict;
  // Spaced from the address's previous delayed answer, on whichever
  // connection it went.
  const uint64_t due = std::max(nowMs + delay, record.lastAnswerMs + delay);
  // A wait beyond kMaxWaitMs is not served: no answer is sent, the connection is closed, and
  // lastAnswerMs stays as it was.
  if (due - nowMs > kMaxWaitMs) {
    verdict.answer = false;
    verdict.close = true;
    return verdict;
  }
  record.lastAnswerMs = due;
  verdict.delayMs = due - nowMs;
  return verdict;
}

size_t LogonThrottle::addresses() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

LogonThrottle::Record& LogonThrottle::recordOf(uint32_t address, uint64_t nowMs) {
  auto found = records_.find(address);
  if (found != records_.end()) {
    // A record whose last failure is kForgetAfterMs old or older starts again from zero.
    if (nowMs - found->second.lastFailureMs >= kForgetAfterMs) found->second = Record{};
    return found->second;
  }
  if (records_.size() >= kMaxAddresses) {
    std::erase_if(records_, [&](const auto& item) { return nowMs - item.second.lastFailureMs >= kForgetAfterMs; });
  }
  // When the map is still full after dropping idle records, the record with the oldest last
  // failure is removed, so adding this address keeps the count within kMaxAddresses.
  if (records_.size() >= kMaxAddresses) {
    auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
      return a.second.lastFailureMs < b.second.lastFailureMs;
    });
    records_.erase(oldest);
  }
  return records_[address];
}
