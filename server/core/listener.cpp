// Accept loop and admission limit.
#include "core/listener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "core/connection.h"
#include "base/console_printer.h"
#include "core/monotonic_clock.h"
#include "base/texts.h"

AdmissionLimit::AdmissionLimit(std::function<uint64_t()> nowMs, std::function<void(uint64_t)> sleepMs)
    : nowMs_(std::move(nowMs)), sleepMs_(std::move(sleepMs)), second_(nowMs_() / 1000) {}

AdmissionLimit::AdmissionLimit()
    : AdmissionLimit(
          [] {
            using namespace std::chrono;
            return static_cast<uint64_t>(
                duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
          },
          [](uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

void AdmissionLimit::admit() {
  ++count_;
  for (;;) {
    uint64_t now = nowMs_();
    if (now / 1000 != second_) {
      second_ = now / 1000;
      count_ = 1;
      return;
    }
    if (count_ <= kPerSecond) return;
    // Over the limit: wait for the clock second to change.
    sleepMs_(1000 - now % 1000);
  }
}

namespace {

// Errors of a single connection that Linux reports at accept; the listening
// socket is fine and accepting goes on.
bool isConnectionError(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EAGAIN:
      return true;
    default:
      return false;
  }
}

// Running out of descriptors or memory: clients holding many connections
// must not end the server; accepting is retried after a pause.
bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// How often the loop looks for idle connections while nobody connects.
constexpr int kSweepIntervalMs = 250;

// Shuts down the connections that have waited too long for their first
// request, and says so at most once a second.
void closeIdleConnections(ConnectionLimits& limits) {
  const uint64_t now = monotonicMs();
  const size_t closed = limits.registry.closeIdle(now);
  if (closed == 0) return;
  if (uint64_t events = limits.idleClosed.occurred(now, closed)) {
    printConsole(texts::console::kIdleClosed,
                 {static_cast<long long>(limits.settings.idleTimeout.count() / 1000),
                  static_cast<long long>(events)});
  }
}

// Registers an accepted connection; nullptr when it is refused.
ConnectionRegistry::Entry* registerConnection(ConnectionLimits& limits, int socket) {
  const uint64_t now = monotonicMs();
  ConnectionRegistry::Admission outcome;
  ConnectionRegistry::Entry* entry = limits.registry.admit(socket, now, outcome);
  RateLimitedMessage* message = nullptr;
  std::string_view text;
  if (outcome == ConnectionRegistry::Admission::refused) {
    message = &limits.refused;
    text = texts::console::kConnectionsRefused;
  } else if (outcome == ConnectionRegistry::Admission::displacing) {
    message = &limits.displaced;
    text = texts::console::kConnectionsDisplaced;
  }
  if (message != nullptr) {
    if (uint64_t events = message->occurred(now)) {
      printConsole(text, {static_cast<long long>(limits.registry.limit()), static_cast<long long>(events)});
    }
  }
  return entry;
}

}  // namespace

void acceptConnections(int listener, LaneSemaphore& parserSemaphore, Parser& parser, Logger& logger,
                       ConnectionLimits& limits) {
  // The loop waits in poll() so that it can close idle connections while
  // nobody connects; accepting does not block, so a connection that
  // vanished between poll() and accept() cannot hold the loop.
  ::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK);
  AdmissionLimit limit;
  bool short_of_resources = false;  // reported once until accepting works again
  for (;;) {
    closeIdleConnections(limits);
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, kSweepIntervalMs) <= 0) continue;

    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    int socket = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (socket < 0) {
      int error = errno;
      if (isConnectionError(error)) continue;
      if (!short_of_resources) printConsole(texts::console::kAccept, {error});
      if (isResourceShortage(error)) {
        short_of_resources = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      ::close(listener);
      return;
    }
    short_of_resources = false;
    // (On Linux the accepted socket does not inherit O_NONBLOCK: the
    // connection threads read it blocking, as before.)
    limit.admit();

    ConnectionRegistry::Entry* entry = registerConnection(limits, socket);
    if (entry == nullptr) {
      ::close(socket);
      continue;
    }
    const uint32_t address = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
    auto* param = new (std::nothrow)
        READING_THREAD_PARAM{socket, &parserSemaphore, &parser, &logger, &limits, entry, address};
    if (param == nullptr || !startReadingThread(param)) {
      limits.registry.remove(entry);
      ::close(socket);
      delete param;
      printConsole(texts::console::kReadingThread);
    }
  }
}
