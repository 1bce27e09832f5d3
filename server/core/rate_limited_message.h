// A console message that is printed at most once per second however often
// its event happens (a crowd of clients must not flood the console). The
// event is counted every time; the message that does get printed carries
// how many events it stands for, so nothing goes unreported.
#pragma once

#include <cstdint>
#include <mutex>

class RateLimitedMessage {
 public:
  static constexpr uint64_t kIntervalMs = 1000;

  // Counts `count` events at `nowMs`. Returns 0 when the message was
  // printed less than a second ago (the events wait for the next print);
  // otherwise the number of events since the last print, these included,
  // which the caller now prints.
  uint64_t occurred(uint64_t nowMs, uint64_t count = 1);

 private:
  std::mutex lock_;
  bool printed_ = false;     // a message has been printed
  uint64_t lastPrintMs_ = 0;  // when, if so
  uint64_t pending_ = 0;     // events not yet reported
};
