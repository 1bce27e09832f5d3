// Socket reads and writes with EINTR handled and SIGPIPE suppressed.
#include "core/socket_io.h"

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
  for (;;) {
    ssize_t n = ::recv(socket, into, size, 0);
    // A signal that interrupts the call before any data gives -1 with EINTR, so the receive is
    // simply repeated. A result of 0 (the peer closed) and any other failure go back with errno
    // unchanged.
    if (n >= 0 || errno != EINTR) return n;
  }
}

// This is the first size of a body that needs the socket. After it the size doubles up to the
// length: a length of 200000 with 1000 bytes buffered grows 65536, 131072, 200000.
constexpr size_t kFirstBodyRoom = 64 * 1024;

}  // namespace

Receiver::Receiver(int socket) : socket_(socket), buffer_(new char[kBufferSize]) {}

ReadResult Receiver::readHeader(size_t maxLength, ConstString& header, int& error) {
  // The clamp is needed because the whole header must fit in the buffer to be returned as one
  // view.
  maxLength = std::min(maxLength, kBufferSize);
  size_t scanned = 0;
  int lineFeeds = 0;
  for (;;) {
    const char* data = buffer_.get() + begin_;
    // `scanned` and `lineFeeds` carry over between rounds, so bytes checked before a receive are
    // not scanned again. After compaction `scanned` still counts from `data`, which now starts at
    // the front.
    const size_t limit = std::min(end_ - begin_, maxLength);
    while (scanned < limit) {
      if (data[scanned++] == '\n' && ++lineFeeds == 4) break;
    }
    // At `maxLength` the header is returned as ok even without its fourth line feed, and the
    // caller has to tell the two cases apart.
    if (lineFeeds == 4 || scanned == maxLength) {
      header = ConstString(data, scanned);
      begin_ += scanned;
      return ReadResult::ok;
    }
    // Everything buffered is part of the header: move it to the front so
    // that the header stays in one piece, and receive more.
    const size_t have = end_ - begin_;
    // Here `have` is below `maxLength` <= kBufferSize, so after this step there is always room for
    // the receive below.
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
    // The partial header stays buffered, with `begin_` unchanged.
    if (n == 0) return ReadResult::closed;
    end_ += static_cast<size_t>(n);
  }
}

ReadResult Receiver::readBody(uint32_t length, StringBuffer& body, int& error) {
  body.clear();
  // Only up to `length` bytes are taken, so bytes of the next request stay buffered.
  const size_t taken = std::min<size_t>(length, buffered());
  body.assign(buffer_.get() + begin_, taken);
  begin_ += taken;
  // Resetting an empty buffer to the front gives the next header the whole buffer.
  if (begin_ == end_) begin_ = end_ = 0;
  size_t have = taken;
  while (have < length) {
    if (have == body.size()) {
      size_t room = std::max(kFirstBodyRoom, body.size() * 2);
      body.resize(std::min<size_t>(length, room));
    }
    // The receive is bounded by `body.size()` <= `length`, so it never takes bytes of the next
    // request from the socket.
    ssize_t n = receive(socket_, body.data() + have, body.size() - have);
    if (n < 0) {
      error = errno;
      body.resize(have);
      return ReadResult::error;
    }
    if (n == 0) {
      body.resize(have);
      return ReadResult::closed;
    }
    have += static_cast<size_t>(n);
  }
  return ReadResult::ok;
}

ReadResult Receiver::readToEnd(size_t limit, StringBuffer& body, int& error) {
  body.clear();
  // This check comes before the copy, so a request already too long takes no memory.
  if (buffered() > limit) return ReadResult::tooLong;
  body.assign(buffer_.get() + begin_, buffered());
  begin_ = end_ = 0;
  char piece[1024];
  for (;;) {
    ssize_t n = receive(socket_, piece, sizeof piece);
    if (n < 0) {
      error = errno;
      return ReadResult::error;
    }
    if (n == 0) return ReadResult::ok;
    // `body.size()` never passes `limit`, so the subtraction cannot wrap.
    if (static_cast<size_t>(n) > limit - body.size()) return ReadResult::tooLong;
    body.append(piece, static_cast<size_t>(n));
  }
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
    // While part of the head is unsent, its rest and the whole body go in one call. For example,
    // with a head of 100 and a body of 50, a send of 120 leaves `at` = 20, and the next call sends
    // body[20..50].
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
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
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
