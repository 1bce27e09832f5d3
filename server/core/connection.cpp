// Reading and writing threads of a connection and their freeing protocol.
//
// A thread that meets a failure first only marks the block STATE_ERROR under
// the lock and ends without touching the block again; the other thread,
// finding STATE_ERROR, frees it. Every semaphore release that may let the
// partner go on to free the block is made while holding the lock, so the
// partner can only look at the state after the release has finished.
//
// When the reading thread fails first it also releases answer_ready, so that
// the writing thread frees the block at once instead of at its next
// five-second time-out; `answer_pending` tells that wake-up from an answer
// to send (an answer handed over before the failure still goes out).
#include "core/connection.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "base/console_printer.h"
#include "base/crc32.h"
#include "base/frame.h"
#include "core/logger.h"
#include "core/monotonic_clock.h"
#include "core/parser.h"
#include "base/socket_io.h"
#include "base/texts.h"

namespace console = texts::console;
using socket_io::ReadResult;

ConstString statusLine(ConnectionState state) {
  switch (state) {
    case STATE_RECEIVING: return "Receiving\r\n";
    case STATE_IN_QUEUE: return "In queue\r\n";
    case STATE_RUNNING: return "Running\r\n";
    case STATE_READY: return "Ready\r\n";
    case STATE_QUIET:
    case STATE_ERROR: break;
  }
  return {};
}

void releaseAnswerMemory(WRITING_THREAD_PARAM& block) {
  if (block.answer.capacity() > kKeptAnswerBuffer) {
    StringBuffer().swap(block.answer);
  } else {
    block.answer.clear();
  }
}

namespace {

void freeBlock(WRITING_THREAD_PARAM* block) {
  // Out of the registry first: from then on nothing but this thread knows
  // the descriptor, which may be reused as soon as it is closed.
  block->limits->registry.remove(block->entry);
  ::close(block->socket);
  delete block;
}

// True when the registry shut the connection down (displaced, or idle too
// long): the accept loop reports that, the threads end it quietly.
bool closedByServer(const WRITING_THREAD_PARAM* block) { return block->entry->closing(); }

void report(const WRITING_THREAD_PARAM* block, ConstString message) {
  if (!closedByServer(block)) printConsole(message);
}

// Fails the connection from one of its threads, which then ends: the first
// to fail marks the block, the second frees it. The reading thread failing
// first wakes the writing thread.
void failConnection(WRITING_THREAD_PARAM* block, bool wakeWriter) {
  {
    std::lock_guard<std::mutex> guard(block->lock);
    if (block->state != STATE_ERROR) {
      block->state = STATE_ERROR;
      if (wakeWriter) block->answer_ready.release();
      return;
    }
  }
  freeBlock(block);
}

// Under the lock: when the partner has failed, frees the block and returns
// false (the caller ends); otherwise moves to `next` unless the request has
// length 0, which keeps the connection quiet.
bool advance(WRITING_THREAD_PARAM* block, ConnectionState next, bool quiet) {
  {
    std::lock_guard<std::mutex> guard(block->lock);
    if (block->state != STATE_ERROR) {
      if (!quiet) block->state = next;
      return true;
    }
  }
  freeBlock(block);
  return false;
}

// ---- Writing thread ---------------------------------------------------------

void writingThread(WRITING_THREAD_PARAM* block) {
  // The next answer is due soon: its request was already queued for the
  // lane when the last answer went out, so the wait spins first.
  bool answerDue = false;
  for (;;) {
    bool signalled;
    try {
      const std::chrono::nanoseconds spin = answerDue ? kShortSpin : std::chrono::nanoseconds::zero();
      signalled = block->answer_ready.try_acquire_for(kWaitSlice, spin);
      answerDue = false;
    } catch (const std::system_error&) {
      report(block, console::kRequestWait);
      failConnection(block, false);
      return;
    }

    if (!signalled) {
      ConnectionState state;
      {
        std::lock_guard<std::mutex> guard(block->lock);
        state = block->state;
      }
      if (state == STATE_ERROR) {
        freeBlock(block);
        return;
      }
      ConstString line = statusLine(state);
      int error = 0;
      if (!line.empty() && !socket_io::sendAll(block->socket, line, error)) {
        report(block, console::kStatusWrite);
        failConnection(block, false);
        return;
      }
      continue;
    }

    // Signalled: an answer to send, or the reading thread's failure.
    bool pending;
    bool failed;
    {
      std::lock_guard<std::mutex> guard(block->lock);
      pending = block->answer_pending;
      block->answer_pending = false;
      failed = block->state == STATE_ERROR;
    }
    if (!pending) {
      if (!failed) continue;
      freeBlock(block);
      return;
    }

    int error = 0;
    if (!socket_io::sendAll(block->socket, block->answerHeader, block->answer, error)) {
      report(block, console::kAnswerWrite);
      failConnection(block, false);
      return;
    }
    // The answer is still the writing thread's until answer_sent. Its
    // memory is kept for the next answer up to a bound; a larger buffer is
    // not kept while the connection waits for the next request.
    releaseAnswerMemory(*block);
    {
      std::lock_guard<std::mutex> guard(block->lock);
      if (block->state == STATE_QUIET) {
        // A request of length 0: the connection ends after its answer and
        // the reading thread frees it.
        block->state = STATE_ERROR;
        block->answer_sent.release();
        return;
      }
      if (block->state != STATE_ERROR) {
        // The reading thread may already be receiving the next request
        // (a client that sends it before reading this answer): its state
        // stays.
        if (block->state == STATE_RUNNING) block->state = STATE_READY;
        answerDue = block->state == STATE_IN_QUEUE;
        block->answer_sent.release();
        continue;
      }
    }
    freeBlock(block);
    return;
  }
}

// ---- Reading thread ---------------------------------------------------------

class ReadingThread {
 public:
  ReadingThread(const READING_THREAD_PARAM& param, WRITING_THREAD_PARAM* block)
      : parserSemaphore_(*param.parserSemaphore), parser_(*param.parser), logger_(*param.logger),
        limits_(*param.limits), peerAddress_(param.peerAddress), block_(block),
        receiver_(block->socket, param.limits->settings.bodyTimeout) {}

  // Serves requests until the connection ends; the block is then freed or
  // left to the writing thread.
  void run() {
    bool servedOne = false;
    try {
      while (serveOne(servedOne)) servedOne = true;
    } catch (const std::exception&) {
      // Out of memory while reading or framing, outside the lane: the block
      // is still alive at every point that can throw.
      failConnection(block_, true);
    }
  }

 private:
  // One request, from its header to the hand-over of its answer. False when
  // the connection has ended.
  bool serveOne(bool servedOne) {
    const int socket = block_->socket;
    ConstString headerBytes;
    int error = 0;
    switch (receiver_.readHeader(frame::kMaxHeaderLength, headerBytes, error)) {
      case ReadResult::ok: break;
      case ReadResult::error: return fail(console::kHeaderRead, error);
      default: return fail(console::kHeaderEnd);
    }

    frame::Header header;
    if (!frame::parseHeader(headerBytes, header)) return fail(console::kHeaderInvalid);
    const bool unbounded = header.length == frame::kUnboundedLength;
    // A request of length 0 ends its connection; one arriving after other
    // requests would find an answered connection, so it is refused like a
    // bad header.
    if (unbounded && servedOne) return fail(console::kHeaderInvalid);
    // A body that could never fit in the body budget is refused before it
    // takes anything; any other waits for room as it arrives.
    if (header.length > frame::kMaxBodyLength || header.length > limits_.bodyBudget.capacity()) {
      return fail(console::kRequestTooLong);
    }

    if (!advance(block_, STATE_RECEIVING, unbounded)) return false;

    BodyBuffer body;
    BodyBudget::Share share(&limits_.bodyBudget);
    if (!readBody(header, body, share)) return false;
    if (!unbounded && crc32::of(body) != header.checksum) return fail(console::kChecksum);

    // Queued for the lane: the registry neither displaces the connection
    // nor closes it as idle until the request has run.
    limits_.registry.setBusy(block_->entry, true);
    if (!advance(block_, STATE_IN_QUEUE, unbounded)) return false;

    // The answer buffer is the writing thread's until it has sent the
    // previous answer; by now it normally has.
    if (answerOutstanding_) {
      if (!awaitAnswerSent()) return false;
      answerOutstanding_ = false;
    }

    if (!acquireLane(parserSemaphore_)) return fail(console::kLaneWait);
    {
      std::unique_lock<std::mutex> guard(block_->lock);
      if (block_->state == STATE_ERROR) {
        // The client went away while the request waited.
        guard.unlock();
        freeBlock(block_);
        giveLaneBack(-1);
        return false;
      }
      if (!unbounded) block_->state = STATE_RUNNING;
    }

    int code = runRequest(parser_, logger_, body, block_->answer);
    // Read while the lane is held: the next request overwrites it.
    const bool logonFailed = parser_.logonFailed();
    if (code == completion_halt) {
      ::shutdown(socket, SHUT_RDWR);
      haltServer(parser_, logger_);
    }
    giveLaneBack(socket);
    // The body's room goes back to the budget as soon as the request has run.
    body.clear();
    share.release();

    LogonThrottle::Verdict verdict;
    if (logonFailed) {
      limits_.registry.setBusy(block_->entry, false);
      verdict = limits_.logonThrottle.failed(peerAddress_, ++logonFailures_, monotonicMs());
      if (!verdict.answer) return closeAfterLogons(verdict);
      if (verdict.delayMs > 0) holdBack(verdict);
    } else {
      limits_.registry.markWorking(block_->entry);
    }

    // The header goes out in front of the text in the same send, without
    // moving the text to make room for it.
    frame::answerHeader(block_->answer, unbounded, block_->answerHeader);
    {
      std::unique_lock<std::mutex> guard(block_->lock);
      if (block_->state != STATE_ERROR) {
        block_->answer_pending = true;
        block_->answer_ready.release();
      } else {
        guard.unlock();
        freeBlock(block_);
        return false;
      }
    }
    // After a request of length 0 the connection ends once its answer is
    // out, and so does a connection with too many failed logons. Otherwise
    // the reading thread goes straight back to the socket for the next
    // request, which the client sends only after it has the answer, and
    // takes the writing thread's signal later (above): a wait and a wake-up
    // fewer per request.
    if (unbounded) return awaitAnswerSent();
    if (verdict.close) return awaitAnswerSent() && closeAfterLogons(verdict);
    answerOutstanding_ = true;
    return true;
  }

  // Reads the body of a request whose header was accepted. False when the
  // connection has ended.
  bool readBody(const frame::Header& header, BodyBuffer& body, BodyBudget::Share& share) {
    int error = 0;
    ReadResult result;
    try {
      if (header.length == frame::kUnboundedLength) {
        result = receiver_.readToEnd(frame::kMaxBodyLength, body, share, error);
        if (result == ReadResult::error) return fail(console::kBodyReadUnbounded, error);
      } else {
        result = receiver_.readBody(header.length, body, share, error);
        if (result == ReadResult::error) return fail(console::kBodyRead, error);
        if (result == ReadResult::closed) return fail(console::kBodyEnd);
      }
    } catch (const std::bad_alloc&) {
      return fail(console::kRequestTooLong);
    }
    if (result == ReadResult::tooLong) return fail(console::kRequestTooLong);
    if (result == ReadResult::timedOut) {
      if (uint64_t events = limits_.bodySilent.occurred(monotonicMs())) {
        printConsole(console::kBodySilent,
                     {seconds(limits_.settings.bodyTimeout), static_cast<long long>(events)});
      }
      failConnection(block_, true);
      return false;
    }
    // A body of length 0 ends with the stream, also when the server shut
    // the socket down; a displaced connection then ends here.
    if (result == ReadResult::closed) return fail(console::kBodyEnd);
    return true;
  }

  // Holds the answer to a failed logon back, outside the lane, for the
  // throttle's delay; a socket shut down or reset meanwhile cuts it short
  // (a client that merely stops sending does not).
  void holdBack(const LogonThrottle::Verdict& verdict) {
    if (uint64_t events = limits_.logonSlowed.occurred(monotonicMs())) {
      printConsole(console::kLogonSlowed, {addressText(), static_cast<long long>(verdict.delayMs),
                                           verdict.failures, static_cast<long long>(events)});
    }
    const uint64_t until = monotonicMs() + verdict.delayMs;
    for (uint64_t now = monotonicMs(); now < until; now = monotonicMs()) {
      pollfd p{block_->socket, 0, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(until - now));
      if (ready > 0 || (ready < 0 && errno != EINTR)) return;
    }
  }

  // Ends the connection for its failed logons (after the answer, if any).
  bool closeAfterLogons(const LogonThrottle::Verdict& verdict) {
    if (uint64_t events = limits_.logonClosed.occurred(monotonicMs())) {
      printConsole(console::kLogonClosed, {addressText(), verdict.failures, static_cast<long long>(events)});
    }
    failConnection(block_, true);
    return false;
  }

  // Waits until the writing thread has sent the answer. True when the
  // connection lives on.
  bool awaitAnswerSent() {
    bool sent = false;
    for (;;) {
      try {
        sent = block_->answer_sent.try_acquire_for(kWaitSlice, kShortSpin);
      } catch (const std::system_error&) {
        return fail(console::kAnswerWait);
      }
      std::unique_lock<std::mutex> guard(block_->lock);
      if (block_->state == STATE_ERROR) {
        // After a request of length 0, or when the writing thread failed
        // and will never signal.
        guard.unlock();
        freeBlock(block_);
        return false;
      }
      if (sent) return true;
    }
  }

  // Gives the lane back; a failure ends the server after closing the
  // connection of the request just run (`socket` < 0: already closed).
  void giveLaneBack(int socket) {
    if (releaseLane(parserSemaphore_)) return;
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
    endAfterReleaseFailure(parser_);
  }

  std::string addressText() const {
    in_addr address{htonl(peerAddress_)};
    char text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
  }

  static long long seconds(std::chrono::milliseconds duration) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  }

  bool fail(ConstString message) {
    report(block_, message);
    failConnection(block_, true);
    return false;
  }

  bool fail(ConstString format, int error) {
    if (!closedByServer(block_)) printConsole(format, {error});
    failConnection(block_, true);
    return false;
  }

  LaneSemaphore& parserSemaphore_;
  Parser& parser_;
  Logger& logger_;
  ConnectionLimits& limits_;
  const uint32_t peerAddress_;
  WRITING_THREAD_PARAM* block_;
  socket_io::Receiver receiver_;
  bool answerOutstanding_ = false;  // answer_ready released, answer_sent not yet taken
  int logonFailures_ = 0;           // failed logons on this connection
};

void readingThread(READING_THREAD_PARAM* param) {
  const READING_THREAD_PARAM copy = *param;
  delete param;

  WRITING_THREAD_PARAM* block;
  try {
    block = new WRITING_THREAD_PARAM(copy.socket, copy.limits, copy.entry);
  } catch (const std::bad_alloc&) {
    copy.limits->registry.remove(copy.entry);
    ::close(copy.socket);
    printConsole(console::kWritingThread);
    return;
  }
  try {
    std::thread(writingThread, block).detach();
  } catch (const std::system_error&) {
    freeBlock(block);
    printConsole(console::kWritingThread);
    return;
  }
  std::unique_ptr<ReadingThread> reader;
  try {
    reader = std::make_unique<ReadingThread>(copy, block);
  } catch (const std::bad_alloc&) {
    // No memory for the receive buffer: the connection ends before its
    // first request.
    failConnection(block, true);
    return;
  }
  reader->run();
}

}  // namespace

bool startReadingThread(READING_THREAD_PARAM* param) {
  try {
    std::thread(readingThread, param).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}
