// The live connections of the server, for the two decisions of the accept
// loop: whether a new connection may be served, and which connections have
// waited too long for their first request.
//
// A connection is "working" once one of its requests has been answered
// without being refused at logon; until then it is "waiting". At the limit a
// new connection displaces the oldest waiting connection, so that clients
// that work (and an administrator) can always get in; when every connection
// works, or has a request in the lane, the new one is refused. A waiting
// connection older than the idle time-out is closed.
//
// The registry never closes a descriptor. It shuts a socket down
// (SHUT_RDWR), and the connection's own threads notice, end and free their
// block; the one that frees it removes the entry before it closes the
// descriptor. Since shutting down happens under the registry's lock, the
// registry never touches a descriptor that has been closed (and perhaps
// reused for another file).
//
// Invariants, under `lock_`: each entry is in exactly one list, `waiting_`
// (in accept order, so accept times only grow along it) or `working_`;
// `closing_` counts the entries shut down by the registry and not yet
// removed; only waiting entries that hold no request in the lane are shut
// down.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

class ConnectionRegistry {
 public:
  class Entry {
   public:
    Entry(int socket, uint64_t acceptedMs) : socket_(socket), acceptedMs_(acceptedMs) {}
    // True once the registry has shut the socket down: the connection's
    // threads end it without reporting a failure of their own.
    bool closing() const { return closing_.load(std::memory_order_acquire); }

   private:
    friend class ConnectionRegistry;
    const int socket_;
    const uint64_t acceptedMs_;
    bool working_ = false;  // a request was answered without a logon refusal
    bool busy_ = false;     // a request is queued for, or in, the lane
    std::atomic<bool> closing_{false};
    std::list<Entry>::iterator self_;
  };

  enum class Admission {
    admitted,
    displacing,  // admitted after shutting the oldest waiting connection down
    refused,     // at the limit with no waiting connection to displace
  };

  // `shutdownSocket` ends a connection (tests watch it; the server's shuts
  // the socket down for reading and writing).
  ConnectionRegistry(size_t limit, uint64_t idleTimeoutMs,
                     std::function<void(int)> shutdownSocket = shutdownBoth);
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // Accept loop: registers a connection accepted at `nowMs`. Returns its
  // entry, or nullptr when it is refused (the caller closes it).
  Entry* admit(int socket, uint64_t nowMs, Admission& outcome);
  // Accept loop: shuts down the waiting connections accepted more than the
  // idle time-out before `nowMs`; returns how many.
  size_t closeIdle(uint64_t nowMs);

  // Connection threads: a request is queued for the lane (true) or has
  // left it refused at logon (false).
  void setBusy(Entry* entry, bool busy);
  // Connection threads: a request was answered without a logon refusal.
  void markWorking(Entry* entry);
  // The thread that frees the connection, before it closes the socket.
  void remove(Entry* entry);

  size_t limit() const { return limit_; }
  // Registered connections, those being closed included.
  size_t size() const;

  static void shutdownBoth(int socket);

 private:
  // The oldest waiting entry with no request in the lane that is not
  // already closing; nullptr if none.
  Entry* oldestIdle();
  void shutDown(Entry& entry);

  const size_t limit_;
  const uint64_t idleTimeoutMs_;
  const std::function<void(int)> shutdownSocket_;
  mutable std::mutex lock_;
  std::list<Entry> waiting_;
  std::list<Entry> working_;
  size_t closing_ = 0;
};
