// Semaphore: a counting semaphore with a ceiling, built on an atomic count
// and the Linux futex on it. The connection threads and the execution lane
// wait on it in timed slices. Taking a free count and releasing with nobody
// asleep make no system call; a waiter announces itself before it sleeps and
// sleeps only while the count is still 0, so a release can never pass a
// waiter by. (The standard library's std::counting_semaphore of GCC 12 can
// lose a wake-up when a release meets a waiter that has just failed to take
// the count: the waiter then sleeps out its whole slice, which showed as
// answers delayed by five seconds under load.)
//
// A wait may spin for a short while before it sleeps: a count released
// within the spin is taken without the sleep, the wake-up system call and
// the switch back, which are most of the cost of handing the lane or an
// answer over when the partner is about to release it. Only one waiter
// spins at a time (the others sleep at once), and none on a machine with a
// single processor, so spinning never takes more than one processor from
// the thread that is to release the count. A release while a waiter spins
// leaves the sleepers asleep: the spinner takes the count, or sees it
// before it sleeps itself. The spin never yields the processor: on a
// machine busy with other work a yield hands it to that work for a whole
// time slice (milliseconds), while a spin costs at most its own short
// length.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

class Semaphore {
 public:
  explicit Semaphore(std::ptrdiff_t initial, std::ptrdiff_t ceiling = 1)
      : count_(static_cast<int32_t>(initial)), ceiling_(static_cast<int32_t>(ceiling)) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one to the count (never beyond the ceiling, as a binary semaphore
  // released twice stays at one) and wakes one waiter.
  void release() {
    int32_t c = count_.load();
    do {
      if (c >= ceiling_) return;
    } while (!count_.compare_exchange_weak(c, c + 1));
    if (waiters_.load() > 0 && !spinning_.load()) futex(FUTEX_WAKE_PRIVATE, 1, nullptr);
  }

  // Takes one from the count, waiting at most `timeout` for it to be
  // positive; false when the time ran out. The first `spin` of the wait
  // (never more than `timeout`) is spent spinning instead of asleep.
  template <class Rep, class Period>
  bool try_acquire_for(const std::chrono::duration<Rep, Period>& timeout,
                       std::chrono::nanoseconds spin = std::chrono::nanoseconds::zero()) {
    if (try_acquire()) return true;
    using std::chrono::steady_clock;
    const steady_clock::time_point deadline =
        steady_clock::now() + std::chrono::ceil<std::chrono::nanoseconds>(timeout);
    if (spin > std::chrono::nanoseconds::zero() && severalProcessors() && !spinning_.exchange(true)) {
      const bool taken = spinFor(std::min(deadline, steady_clock::now() + spin));
      spinning_.store(false);
      if (taken) return true;
    }
    for (;;) {
      const auto left = deadline - steady_clock::now();
      if (left <= steady_clock::duration::zero()) return try_acquire();
      const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec relative{static_cast<time_t>(nanoseconds / 1000000000),
                        static_cast<long>(nanoseconds % 1000000000)};
      waiters_.fetch_add(1);
      // Sleeps only while the count is 0: a release after the announcement
      // either changed the count first (the futex returns at once) or sees
      // the waiter and wakes it. Time-outs and interruptions just loop.
      if (count_.load() == 0) futex(FUTEX_WAIT_PRIVATE, 0, &relative);
      waiters_.fetch_sub(1);
      if (try_acquire()) return true;
    }
  }

  bool try_acquire() {
    int32_t c = count_.load();
    while (c > 0) {
      if (count_.compare_exchange_weak(c, c - 1)) return true;
    }
    return false;
  }

 private:
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) &&
                std::atomic<int32_t>::is_always_lock_free);

  static bool severalProcessors() {
    static const bool several = ::sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return several;
  }

  // Tries to take the count until `until`; true when it did. The clock is
  // read every few rounds only.
  bool spinFor(std::chrono::steady_clock::time_point until) {
    for (unsigned round = 1;; ++round) {
      if (count_.load(std::memory_order_relaxed) > 0 && try_acquire()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      if (round % 16 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
  }

  void futex(int operation, int32_t value, const timespec* timeout) {
    ::syscall(SYS_futex, reinterpret_cast<int32_t*>(&count_), operation, value, timeout, nullptr, 0);
  }

  std::atomic<int32_t> count_;
  std::atomic<int32_t> waiters_{0};
  std::atomic<bool> spinning_{false};  // a waiter is spinning
  const int32_t ceiling_;
};
