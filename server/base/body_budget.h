// The server-wide budget of memory for request bodies in flight: from the
// first byte received until the request has run. A body takes room as its
// buffer grows with the bytes that arrive (never from the length its header
// announces) and gives it all back when it is freed. A body that needs room
// the budget lacks waits, unread, until room frees: its reading thread does
// not read the socket meanwhile, so TCP holds the client back.
//
// Waiters are served in the order they came, so a large body is not passed
// over for ever by small ones. When the first waiter cannot be served and
// every byte in use belongs to bodies that are themselves waiting, nothing
// would ever free room: the youngest waiter holding room is refused, and its
// connection closed gives that room back.
//
// Invariants, under `lock_`: inUse_ <= capacity_ (each single take is at
// most the capacity); heldByWaiters_ is the sum of `held` over `waiters_`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

class BodyBudget {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Wait {
    taken,
    timedOut,   // the deadline passed first
    cancelled,  // `cancelled` said so (the connection was shut down)
    refused,    // waiting could never end: this body gives its room up
  };

  explicit BodyBudget(size_t capacity) : capacity_(capacity) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  size_t capacity() const { return capacity_; }
  size_t inUse() const;
  // Bodies waiting for room.
  size_t waiting() const;

  // Takes `bytes` (at most the capacity) for a body that holds `held`
  // already, waiting in line while they do not fit, until `deadline`.
  // `cancelled` is asked, without the lock, every slice of the wait.
  Wait take(size_t bytes, size_t held, Clock::time_point deadline,
            const std::function<bool()>& cancelled);
  void give(size_t bytes);

  // What one body holds; given back on release or destruction. A share
  // without a budget takes whatever it asks for.
  class Share {
   public:
    explicit Share(BodyBudget* budget = nullptr) : budget_(budget) {}
    ~Share() { release(); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    Wait grow(size_t bytes, Clock::time_point deadline, const std::function<bool()>& cancelled);
    void release();
    size_t held() const { return held_; }
    // The largest body this share may ever hold.
    size_t ceiling() const;

   private:
    BodyBudget* budget_;
    size_t held_ = 0;
  };

  // How often a waiter looks at its deadline and its connection.
  static constexpr std::chrono::milliseconds kSlice{200};

 private:
  struct Waiter {
    size_t want;
    size_t held;
    bool refused = false;
  };

  bool fits(size_t bytes) const { return bytes <= capacity_ - inUse_; }
  // Refuses the youngest waiter that holds room when nothing else can free
  // any; called with the lock held.
  void breakStandstill();

  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  size_t inUse_ = 0;
  size_t heldByWaiters_ = 0;
  std::list<Waiter*> waiters_;  // in the order they came
};
