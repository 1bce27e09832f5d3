// CheckProgress: what a long consistency check is doing, on a stream meant
// for people (standard error): a line as each step starts (a table's
// documents, each index in each mode), then a running percentage of that
// step at most four times a second. On a terminal the percentage rewrites
// its line; elsewhere (a file, a pipe) it is printed as a line of its own at
// most every ten seconds. Every line starts with the seconds since the check
// began. A null stream prints nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class CheckProgress {
 public:
  explicit CheckProgress(std::FILE* out);
  ~CheckProgress();
  CheckProgress(const CheckProgress&) = delete;
  CheckProgress& operator=(const CheckProgress&) = delete;

  // A new step of `total` units (0: unknown).
  void step(const std::string& what, uint64_t total);
  // `done` units of the current step; cheap when nothing is printed.
  void advance(uint64_t done) {
    if (out_ != nullptr && ++calls_ % 1024 == 0) report(done);
  }
  // A line of its own (a finished table).
  void note(const std::string& text);

 private:
  using Clock = std::chrono::steady_clock;
  void report(uint64_t done);
  void endLine();
  double seconds() const;

  std::FILE* out_;
  bool terminal_ = false;
  bool lineOpen_ = false;  // a percentage waits to be rewritten
  Clock::time_point began_;
  Clock::time_point lastReport_;
  std::string what_;
  uint64_t total_ = 0;
  uint64_t calls_ = 0;
};
