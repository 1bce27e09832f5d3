// Accept loop and admission limit.
#include "core/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "core/connection.h"
#include "core/console_printer.h"
#include "core/texts.h"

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

}  // namespace

void acceptConnections(int listener, LaneSemaphore& parserSemaphore, Parser& parser, Logger& logger) {
  AdmissionLimit limit;
  bool short_of_resources = false;  // reported once until accepting works again
  for (;;) {
    int socket = ::accept(listener, nullptr, nullptr);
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
    limit.admit();

    auto* param = new (std::nothrow) READING_THREAD_PARAM{socket, &parserSemaphore, &parser, &logger};
    if (param == nullptr || !startReadingThread(param)) {
      ::close(socket);
      delete param;
      printConsole(texts::console::kReadingThread);
    }
  }
}
