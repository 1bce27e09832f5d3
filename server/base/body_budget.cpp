// Budget of memory for request bodies: taking in line, giving back, and the
// way out of a standstill.
#include "base/body_budget.h"

#include <algorithm>
#include <cassert>

size_t BodyBudget::inUse() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inUse_;
}

size_t BodyBudget::waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiters_.size();
}

BodyBudget::Wait BodyBudget::take(size_t bytes, size_t held, Clock::time_point deadline,
                                  const std::function<bool()>& cancelled) {
  assert(bytes <= capacity_);
  std::unique_lock<std::mutex> guard(lock_);
  if (waiters_.empty() && fits(bytes)) {
    inUse_ += bytes;
    return Wait::taken;
  }
  Waiter me{bytes, held};
  waiters_.push_back(&me);
  heldByWaiters_ += held;
  Wait result;
  for (;;) {
    if (waiters_.front() == &me && fits(bytes)) {
      inUse_ += bytes;
      result = Wait::taken;
      break;
    }
    breakStandstill();
    if (me.refused) {
      result = Wait::refused;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      result = Wait::timedOut;
      break;
    }
    changed_.wait_for(guard, std::min<Clock::duration>(kSlice, deadline - now));
    guard.unlock();
    const bool gone = cancelled && cancelled();
    guard.lock();
    if (gone) {
      result = Wait::cancelled;
      break;
    }
  }
  waiters_.remove(&me);
  heldByWaiters_ -= held;
  // The next in line may fit now, or a standstill may have begun.
  changed_.notify_all();
  return result;
}

void BodyBudget::give(size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    assert(bytes <= inUse_);
    inUse_ -= bytes;
  }
  changed_.notify_all();
}

void BodyBudget::breakStandstill() {
  if (waiters_.empty() || fits(waiters_.front()->want)) return;
  // Room held by a body that is not waiting (still receiving, or queued for
  // the lane) will come back or ask for more; only when all of it is held
  // by waiters can nobody move.
  if (heldByWaiters_ != inUse_) return;
  for (auto it = waiters_.rbegin(); it != waiters_.rend(); ++it) {
    Waiter& waiter = **it;
    if (waiter.refused) return;  // one is on its way out already
    if (waiter.held > 0) {
      waiter.refused = true;
      changed_.notify_all();
      return;
    }
  }
}

BodyBudget::Wait BodyBudget::Share::grow(size_t bytes, Clock::time_point deadline,
                                         const std::function<bool()>& cancelled) {
  if (budget_ != nullptr) {
    Wait result = budget_->take(bytes, held_, deadline, cancelled);
    if (result != Wait::taken) return result;
  }
  held_ += bytes;
  return Wait::taken;
}

void BodyBudget::Share::release() {
  if (budget_ != nullptr) budget_->give(held_);
  held_ = 0;
}

size_t BodyBudget::Share::ceiling() const { return budget_ != nullptr ? budget_->capacity() : SIZE_MAX; }
