// Progress lines of the consistency check.
#include "checker/check_progress.h"

#include <unistd.h>

#include <algorithm>

namespace {

// On a terminal the percentage may be rewritten every quarter second. Elsewhere a line comes at
// most every ten seconds, so a log file stays short.
constexpr auto kTerminalInterval = std::chrono::milliseconds(250);
constexpr auto kLineInterval = std::chrono::seconds(10);

}  // namespace

CheckProgress::CheckProgress(std::FILE* out)
    : out_(out), began_(Clock::now()), lastReport_(began_) {
  // A stream whose descriptor is a terminal gets in-place rewrites. A null stream keeps terminal_
  // false and prints nothing.
  if (out_ != nullptr) terminal_ = ::isatty(::fileno(out_)) == 1;
}

// Ends a percentage still open on a terminal, so that later output starts on a fresh line.
CheckProgress::~CheckProgress() { endLine(); }

double CheckProgress::seconds() const {
  return std::chrono::duration<double>(Clock::now() - began_).count();
}

void CheckProgress::endLine() {
  if (!lineOpen_) return;
  std::fputc('\n', out_);
  lineOpen_ = false;
}

// Resetting lastReport_ makes the new step's first percentage wait a full interval after its
// heading.
void CheckProgress::step(const std::string& what, uint64_t total) {
  if (out_ == nullptr) return;
  endLine();
  what_ = what;
  total_ = total;
  calls_ = 0;
  lastReport_ = Clock::now();
  std::fprintf(out_, "[%7.1f s] %s\n", seconds(), what.c_str());
  std::fflush(out_);
}

void CheckProgress::note(const std::string& text) {
  if (out_ == nullptr) return;
  endLine();
  std::fprintf(out_, "[%7.1f s] %s\n", seconds(), text.c_str());
  std::fflush(out_);
}

// Reached every 1024th advance. The clock check here does the real throttling. With total_ 200 and
// done 250, the percentage is capped at 99 rather than 125.
void CheckProgress::report(uint64_t done) {
  const Clock::time_point now = Clock::now();
  if (now - lastReport_ < (terminal_ ? Clock::duration(kTerminalInterval) : Clock::duration(kLineInterval))) {
    return;
  }
  lastReport_ = now;
  // A damaged index may hold more than the documents call for.
  const uint64_t percent = total_ == 0 ? 0 : std::min<uint64_t>(99, done * 100 / total_);
  if (terminal_) std::fputc('\r', out_);
  if (total_ == 0) {
    std::fprintf(out_, "[%7.1f s]   %s: %llu", seconds(), what_.c_str(),
                 static_cast<unsigned long long>(done));
  } else {
    std::fprintf(out_, "[%7.1f s]   %s: %llu%% (%llu of %llu)", seconds(), what_.c_str(),
                 static_cast<unsigned long long>(percent), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_));
  }
  if (terminal_) {
    // No newline, so the next '\r' overwrites this line; step, note and the destructor close it
    // first.
    lineOpen_ = true;
  } else {
    std::fputc('\n', out_);
  }
  std::fflush(out_);
}
