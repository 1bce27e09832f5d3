// Socket reads and writes with EINTR handled and SIGPIPE suppressed.
#include "base/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace socket_io {
namespace {

// One receive, repeated when a signal interrupts it.
ssize_t receive(int socket, char* into, size_t size) {
  // Only EINTR is retried. Any other failure returns -1 with errno left as recv set it, and a
  // count, including 0 for the end of the stream, goes straight back to the caller.
  for (;;) {
    ssize_t n = ::recv(socket, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The capacity of a body's first growth. Each later growth doubles the capacity but is capped at
// the body's length, so a 70000-byte body grows to 65536 and then to 70000.
constexpr size_t kFirstBodyRoom = 64 * 1024;

}  // namespace

Receiver::Receiver(int socket, std::chrono::milliseconds bodySilence)
    : socket_(socket), bodySilence_(bodySilence), buffer_(new char[kBufferSize]) {}

ReadResult Receiver::readHeader(size_t maxLength, ConstString& header, int& error) {
  // Clamping to kBufferSize lets the whole header stay inside the one buffer, which is what allows
  // it to be returned as a single view.
  maxLength = std::min(maxLength, kBufferSize);
  // These counters survive across receives. The loop compacts the buffer but keeps offsets
  // relative to begin_, so bytes already examined are never scanned again after more arrive.
  size_t scanned = 0;
  int lineFeeds = 0;
  for (;;) {
    const char* data = buffer_.get() + begin_;
    const size_t limit = std::min(end_ - begin_, maxLength);
    while (scanned < limit) {
      if (data[scanned++] == '\n' && ++lineFeeds == 4) break;
    }
    // With maxLength 65 and 100 bytes holding no line feed, scanned stops at 65, those 65 bytes
    // become the header, and 35 stay buffered for the next read.
    if (lineFeeds == 4 || scanned == maxLength) {
      header = ConstString(data, scanned);
      begin_ += scanned;
      return ReadResult::ok;
    }
    // Everything buffered is part of the header: move it to the front so
    // that the header stays in one piece, and receive more.
    const size_t have = end_ - begin_;
    // Control only reaches here when scanned equals limit, which is below maxLength, so fewer than
    // kBufferSize bytes are held. After compaction the receive therefore always has room and never
    // asks for zero bytes.
    if (begin_ > 0) {
      std::memmove(buffer_.get(), data, have);
      begin_ = 0;
      end_ = have;
    }
    ssize_t n = receive(socket_, buffer_.get() + end_, kBufferSize - end_);
    if (n < 0) {
      error = errno;
      return ReadResult::error;
    }
    // The peer closed before a fourth line feed. The partial header stays in the buffer.
    if (n == 0) return ReadResult::closed;
    end_ += static_cast<size_t>(n);
  }
}

ReadResult Receiver::readBody(uint32_t length, BodyBuffer& body, BodyBudget::Share& share, int& error) {
  // An announced length above the share's ceiling fails before any memory is taken or any byte is
  // read.
  if (length > share.ceiling()) return ReadResult::tooLong;
  Deadline deadline = nextDeadline();
  while (body.size() < length) {
    const size_t have = body.size();
    if (have == body.capacity()) {
      // The capacity is fixed before buffered bytes are copied, so even bytes already in hand wait
      // until the share has given room.
      const size_t next = std::min<size_t>(length, std::max(kFirstBodyRoom, have * 2));
      ReadResult result = grow(body, next, share, deadline);
      if (result != ReadResult::ok) return result;
    }
    // Room never reaches past `length`, so a direct receive cannot take bytes of the next request;
    // those stay in the socket for readHeader.
    const size_t room = std::min<size_t>(length, body.capacity()) - have;
    if (buffered() > 0) {
      const size_t taken = std::min(buffered(), room);
      std::memcpy(body.data() + have, buffer_.get() + begin_, taken);
      begin_ += taken;
      // Resetting both offsets once the buffer is drained lets the next header start at the front
      // of the buffer.
      if (begin_ == end_) begin_ = end_ = 0;
      body.resize(have + taken);
      continue;
    }
    // A wait happens only when nothing is buffered. The deadline is renewed after every receive
    // that brought data, so the silence limit measures gaps between arrivals, not the body's total
    // time.
    ReadResult ready = awaitData(deadline, error);
    if (ready != ReadResult::ok) return ready;
    ssize_t n = receive(socket_, body.data() + have, room);
    // A zero return means the stream ended early. The body keeps the bytes that did arrive.
    if (n <= 0) {
      if (n < 0) error = errno;
      return n < 0 ? ReadResult::error : ReadResult::closed;
    }
    body.resize(have + static_cast<size_t>(n));
    deadline = nextDeadline();
  }
  return ReadResult::ok;
}

ReadResult Receiver::readToEnd(size_t limit, BodyBuffer& body, BodyBudget::Share& share, int& error) {
  // Clamping to the share's ceiling makes the budget's largest body act as one more limit.
  limit = std::min(limit, share.ceiling());
  Deadline deadline = nextDeadline();
  // Appends `n` bytes, growing the body when they do not fit.
  auto put = [&](const char* bytes, size_t n) {
    if (n == 0) return ReadResult::ok;
    const size_t have = body.size();
    // The check is written as a subtraction so it cannot overflow; `have` never exceeds `limit`,
    // because no put lets the size pass it.
    if (n > limit - have) return ReadResult::tooLong;
    if (n > body.capacity() - have) {
      // Including have + n lets a single growth fit the whole piece. The result is capped at
      // `limit`, which the check above already proved big enough.
      const size_t next = std::min(limit, std::max({kFirstBodyRoom, have * 2, have + n}));
      ReadResult result = grow(body, next, share, deadline);
      if (result != ReadResult::ok) return result;
    }
    std::memcpy(body.data() + have, bytes, n);
    body.resize(have + n);
    return ReadResult::ok;
  };
  ReadResult result = put(buffer_.get() + begin_, buffered());
  // The buffer is emptied whether or not the buffered bytes fitted, so after tooLong those bytes
  // are dropped rather than left for a later read.
  begin_ = end_ = 0;
  char piece[1024];
  while (result == ReadResult::ok) {
    result = awaitData(deadline, error);
    if (result != ReadResult::ok) break;
    ssize_t n = receive(socket_, piece, sizeof piece);
    if (n < 0) {
      error = errno;
      result = ReadResult::error;
      break;
    }
    // The end of the stream is the normal way this read finishes, so the result stays ok.
    if (n == 0) break;
    result = put(piece, static_cast<size_t>(n));
    deadline = nextDeadline();
  }
  return result;
}

ReadResult Receiver::readBody(uint32_t length, BodyBuffer& body, int& error) {
  // A default Share lives only for this call and is the header's "outside any budget".
  BodyBudget::Share unlimited;
  return readBody(length, body, unlimited, error);
}

ReadResult Receiver::readToEnd(size_t limit, BodyBuffer& body, int& error) {
  BodyBudget::Share unlimited;
  return readToEnd(limit, body, unlimited, error);
}

Receiver::Deadline Receiver::nextDeadline() const {
  // A zero or negative limit gives a deadline that awaitData treats as no wait at all, leaving
  // recv to block for as long as it takes.
  if (bodySilence_.count() <= 0) return Deadline::max();
  return std::chrono::steady_clock::now() + bodySilence_;
}

ReadResult Receiver::awaitData(Deadline deadline, int& error) const {
  if (deadline == Deadline::max()) return ReadResult::ok;  // the receive itself waits
  for (;;) {
    // Rounding up keeps a sub-millisecond remainder from becoming 0 and ending the wait before the
    // deadline has really passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadResult::timedOut;
    pollfd p{socket_, POLLIN, 0};
    // The cap keeps the timeout within the range of poll's int argument.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000'000)));
    if (ready > 0) return ReadResult::ok;  // data, the end, or an error the receive reports
    // On EINTR the loop goes round and recomputes the time left, so the deadline stays fixed.
    if (ready < 0 && errno != EINTR) {
      error = errno;
      return ReadResult::error;
    }
  }
}

ReadResult Receiver::grow(BodyBuffer& body, size_t next, BodyBudget::Share& share, Deadline deadline) const {
  // A socket shut down by the server (a connection displaced or closed
  // idle) or reset by the peer ends the wait for room.
  const int socket = socket_;
  auto hungUp = [socket] {
    // No events are requested and the timeout is zero, so this only checks whether poll reports
    // POLLHUP or POLLERR, which it returns even without asking for them.
    pollfd p{socket, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
  };
  // Only the growth beyond the current capacity is asked of the share, so across growths the share
  // holds the body's final capacity.
  switch (share.grow(next - body.capacity(), deadline, hungUp)) {
    case BodyBudget::Wait::taken: break;
    case BodyBudget::Wait::timedOut: return ReadResult::timedOut;
    case BodyBudget::Wait::cancelled: return ReadResult::closed;
    case BodyBudget::Wait::refused: return ReadResult::tooLong;
  }
  // Memory is reserved only after the share has granted it.
  body.reserve(next);
  return ReadResult::ok;
}

bool sendAll(int socket, ConstString bytes, int& error) {
  return sendAll(socket, bytes, ConstString(), error);
}

bool sendAll(int socket, ConstString head, ConstString body, int& error) {
  size_t sent = 0;
  const size_t total = head.size() + body.size();
  while (sent < total) {
    iovec parts[2];
    int count = 0;
    // While part of the head is unsent, the rest of the head and the whole body go out in a single
    // sendmsg, so a socket with room takes both in one call.
    if (sent < head.size()) {
      parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
      if (!body.empty()) parts[count++] = {const_cast<char*>(body.data()), body.size()};
    } else {
      const size_t at = sent - head.size();
      parts[count++] = {const_cast<char*>(body.data() + at), body.size() - at};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<size_t>(count);
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. A partial send
    // just advances `sent`, and the next round rebuilds the parts from there.
    ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace socket_io
