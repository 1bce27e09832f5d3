// Registry of live connections: admission at the limit, displacement and
// the idle time-out.
#include "core/connection_registry.h"

#include <sys/socket.h>

// The constructor only stores the limit, the time-out and the shutdown callback; it opens and
// closes nothing.
ConnectionRegistry::ConnectionRegistry(size_t limit, uint64_t idleTimeoutMs,
                                       std::function<void(int)> shutdownSocket)
    : limit_(limit), idleTimeoutMs_(idleTimeoutMs), shutdownSocket_(std::move(shutdownSocket)) {}

void ConnectionRegistry::shutdownBoth(int socket) { ::shutdown(socket, SHUT_RDWR); }

ConnectionRegistry::Entry* ConnectionRegistry::admit(int socket, uint64_t nowMs, Admission& outcome) {
  std::lock_guard<std::mutex> guard(lock_);
  // Connections being closed are on their way out: their threads free them
  // within moments, and they do not hold the new one back.
  const size_t live = waiting_.size() + working_.size() - closing_;
  outcome = Admission::admitted;
  // A victim is shut down, not removed: it stays listed until its thread calls remove. With limit
  // 3 and one of three entries already closing, live is 2 and nobody is displaced.
  if (live >= limit_) {
    Entry* victim = oldestIdle();
    if (victim == nullptr) {
      outcome = Admission::refused;
      return nullptr;
    }
    shutDown(*victim);
    outcome = Admission::displacing;
  }
  Entry& entry = waiting_.emplace_back(socket, nowMs);
  // The entry keeps its own list position, so markWorking can splice it and remove can erase it
  // without a search; splice keeps that iterator valid once it is in working_.
  entry.self_ = std::prev(waiting_.end());
  return &entry;
}

size_t ConnectionRegistry::closeIdle(uint64_t nowMs) {
  std::lock_guard<std::mutex> guard(lock_);
  size_t closed = 0;
  for (Entry& entry : waiting_) {
    // Accepted at 2000 with a 60000 ms time-out, an entry is kept at 61999 and shut down at 62000;
    // a busy or closing entry is skipped without ending the scan.
    if (nowMs - entry.acceptedMs_ < idleTimeoutMs_) break;  // the rest are younger
    if (entry.busy_ || entry.closing()) continue;
    shutDown(entry);
    ++closed;
  }
  return closed;
}

void ConnectionRegistry::setBusy(Entry* entry, bool busy) {
  std::lock_guard<std::mutex> guard(lock_);
  entry->busy_ = busy;
}

void ConnectionRegistry::markWorking(Entry* entry) {
  std::lock_guard<std::mutex> guard(lock_);
  entry->busy_ = false;
  // A later answered request returns here: self_ already points into working_, so splicing from
  // waiting_ again would name the wrong list.
  if (entry->working_) return;
  entry->working_ = true;
  working_.splice(working_.end(), waiting_, entry->self_);
}

void ConnectionRegistry::remove(Entry* entry) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the registry's own shutdowns were counted, so only they are uncounted here.
  if (entry->closing()) --closing_;
  (entry->working_ ? working_ : waiting_).erase(entry->self_);
}

size_t ConnectionRegistry::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_.size() + working_.size();
}

ConnectionRegistry::Entry* ConnectionRegistry::oldestIdle() {
  for (Entry& entry : waiting_) {
    if (!entry.busy_ && !entry.closing()) return &entry;
  }
  return nullptr;
}

void ConnectionRegistry::shutDown(Entry& entry) {
  entry.closing_.store(true, std::memory_order_release);
  ++closing_;
  shutdownSocket_(entry.socket_);
}
