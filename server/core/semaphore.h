// Semaphore: a counting semaphore with a ceiling, built on a mutex and a
// condition variable. The connection threads and the execution lane wait on
// it in timed slices. (The standard library's std::counting_semaphore of
// GCC 12 can lose a wake-up when a release meets a waiter that has just
// failed to take the count: the waiter then sleeps out its whole slice,
// which showed as answers delayed by five seconds under load.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

class Semaphore {
 public:
  explicit Semaphore(std::ptrdiff_t initial, std::ptrdiff_t ceiling = 1)
      : count_(initial), ceiling_(ceiling) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Adds one to the count (never beyond the ceiling, as a binary semaphore
  // released twice stays at one) and wakes one waiter.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ < ceiling_) ++count_;
    }
    wake_.notify_one();
  }

  // Takes one from the count, waiting at most `timeout` for it to be
  // positive; false when the time ran out.
  template <class Rep, class Period>
  bool try_acquire_for(const std::chrono::duration<Rep, Period>& timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [this] { return count_ > 0; })) return false;
    --count_;
    return true;
  }

  bool try_acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0) return false;
    --count_;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::ptrdiff_t count_;
  const std::ptrdiff_t ceiling_;
};
