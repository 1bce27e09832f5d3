// Socket reads and writes with EINTR handled and SIGPIPE suppressed.
#include "core/socket_io.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace socket_io {
namespace {

// One receive, repeated when a signal interrupts it.
ssize_t receive(int socket, char* into, size_t size) {
  for (;;) {
    ssize_t n = ::recv(socket, into, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

constexpr size_t kFirstBodyRoom = 64 * 1024;

}  // namespace

ReadResult readHeader(int socket, size_t maxLength, StringBuffer& header, int& error) {
  header.clear();
  int lineFeeds = 0;
  while (lineFeeds < 4 && header.size() < maxLength) {
    char c;
    ssize_t n = receive(socket, &c, 1);
    if (n < 0) {
      error = errno;
      return ReadResult::error;
    }
    if (n == 0) return ReadResult::closed;
    header.push_back(c);
    if (c == '\n') ++lineFeeds;
  }
  return ReadResult::ok;
}

ReadResult readBody(int socket, uint32_t length, StringBuffer& body, int& error) {
  body.clear();
  size_t have = 0;
  while (have < length) {
    if (have == body.size()) {
      size_t room = std::max(kFirstBodyRoom, body.size() * 2);
      body.resize(std::min<size_t>(length, room));
    }
    ssize_t n = receive(socket, body.data() + have, body.size() - have);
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

ReadResult readToEnd(int socket, size_t limit, StringBuffer& body, int& error) {
  body.clear();
  char piece[1024];
  for (;;) {
    ssize_t n = receive(socket, piece, sizeof piece);
    if (n < 0) {
      error = errno;
      return ReadResult::error;
    }
    if (n == 0) return ReadResult::ok;
    if (static_cast<size_t>(n) > limit - body.size()) return ReadResult::tooLong;
    body.append(piece, static_cast<size_t>(n));
  }
}

bool sendAll(int socket, ConstString bytes, int& error) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
