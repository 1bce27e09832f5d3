// Bare TCP connection for end-to-end tests.
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/server_process.h"

namespace e2e {

RawConnection::RawConnection(int port, const char* from) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error("socket() failed");
  // Binding first to `from` chooses the source address; the zeroed sin_port lets the kernel pick
  // the local port.
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(socket_);
      throw std::runtime_error(std::string("cannot bind to ") + from);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket_);
    // Reset to -1 so that the destructor's close() does not close the descriptor again.
    socket_ = -1;
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
}

RawConnection::~RawConnection() { close(); }

// Loops because a single send may accept only part of the bytes. MSG_NOSIGNAL turns a write to a
// closed peer into an error return instead of SIGPIPE, which would end the test process.
bool RawConnection::send(std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

void RawConnection::shutdownSending() { ::shutdown(socket_, SHUT_WR); }

void RawConnection::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void RawConnection::reset() {
  if (socket_ < 0) return;
  // Linger on with a zero time makes close drop unsent data and send a reset instead of a normal
  // end.
  linger abortive{1, 0};
  ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close();
}

// poll waits up to kPatience (60 s, or 60000 ms) and throws on silence. Once readable, recv
// returns 0 at end of stream or below 0 on reset, and both give false. At most 64 KiB are taken
// per call.
bool RawConnection::receiveSome() {
  pollfd p{socket_, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count()));
  } while (rc < 0 && errno == EINTR);
  if (rc == 0) throw std::runtime_error("the server neither answered nor closed the connection");
  char piece[64 * 1024];
  ssize_t n;
  do {
    n = ::recv(socket_, piece, sizeof piece, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;  // end of stream or reset
  received_.append(piece, static_cast<size_t>(n));
  return true;
}

// The remaining time is recomputed on each pass, so bytes that keep arriving do not stretch the
// wait past `time`.
bool RawConnection::closedWithin(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A remainder under one millisecond truncates to 0 and counts as still open.
    if (left.count() <= 0) return false;
    pollfd p{socket_, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    char piece[64 * 1024];
    const ssize_t n = ::recv(socket_, piece, sizeof piece, 0);
    // recv returns 0 or an error only once the peer has ended or reset the connection, which is
    // reported as closed.
    if (n <= 0) return !(n < 0 && errno == EINTR);
    received_.append(piece, static_cast<size_t>(n));
  }
}

std::string RawConnection::readUntilClosed() {
  // Any throw from receiveSome on silence propagates to the caller; received_ keeps what arrived
  // before.
  while (receiveSome()) {
  }
  return received_;
}

std::string RawConnection::readUntil(std::string_view marker) {
  while (received_.find(marker) == std::string::npos) {
    if (!receiveSome()) throw std::runtime_error("connection closed before: " + std::string(marker));
  }
  return received_;
}

// Fields are copied verbatim so that tests can send malformed values: ("5", "x") gives "Format:
// VORL5\r\nContent-Length: 5\r\nChecksum: x\r\n\r\n".
std::string requestHeader(std::string_view length, std::string_view checksum) {
  std::string header = "Format: VORL5\r\nContent-Length: ";
  header += length;
  header += "\r\nChecksum: ";
  header += checksum;
  header += "\r\n\r\n";
  return header;
}

}  // namespace e2e
