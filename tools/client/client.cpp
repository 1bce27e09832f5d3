// Client connection: framing, status lines, answer header and checksum.
#include "client/client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/crc32.h"
#include "base/frame.h"
#include "base/socket_io.h"

namespace vorl {
namespace {

// Longer lines before the answer header are not status lines.
constexpr size_t kMaxLineLength = 1024;

// These are the only lines accepted before the answer header; any other line there closes the
// connection and throws.
bool isStatusWord(std::string_view word) {
  return word == "Receiving" || word == "In queue" || word == "Running" || word == "Ready";
}

}  // namespace

std::string requestBody(std::string_view user, std::string_view password, std::string_view statement) {
  std::string body;
  body.reserve(user.size() + password.size() + statement.size() + 22);
  body += "User: ";
  body += user;
  body += "\r\nPassword: ";
  body += password;
  body += "\r\n";
  body += statement;
  return body;
}

// The CRC-32 covers only the body, not the header that is prepended to it.
std::string frameRequest(std::string_view body) {
  std::string framed;
  framed.reserve(frame::kMaxHeaderLength + body.size());
  frame::appendHeader(framed, body.size(), crc32::of(body));
  framed += body;
  return framed;
}

Client::Client(std::string host, int port, std::string user, std::string password)
    : host_(std::move(host)), port_(port), user_(std::move(user)), password_(std::move(password)) {}

Client::~Client() { close(); }

// The source's socket is set to -1 so that its destructor does not close the descriptor this
// object now owns.
Client::Client(Client&& other) noexcept
    : host_(std::move(other.host_)), port_(other.port_), user_(std::move(other.user_)),
      password_(std::move(other.password_)), socket_(other.socket_), timeout_(other.timeout_),
      onStatus_(std::move(other.onStatus_)), buffer_(std::move(other.buffer_)) {
  other.socket_ = -1;
}

// This object's own connection is closed first. Self-assignment is skipped, because close() would
// otherwise shut the very socket being kept.
Client& Client::operator=(Client&& other) noexcept {
  if (this != &other) {
    close();
    host_ = std::move(other.host_);
    port_ = other.port_;
    user_ = std::move(other.user_);
    password_ = std::move(other.password_);
    socket_ = other.socket_;
    timeout_ = other.timeout_;
    onStatus_ = std::move(other.onStatus_);
    buffer_ = std::move(other.buffer_);
    other.socket_ = -1;
  }
  return *this;
}

// Does nothing while connected. Otherwise it resolves IPv4 stream addresses only, tries them in
// order and keeps the first that connects; the error names errno from the last failed attempt.
// Clearing the buffer keeps bytes from an earlier connection out of the new connection's answers.
void Client::connect() {
  if (socket_ >= 0) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string port = std::to_string(port_);
  int rc = ::getaddrinfo(host_.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) throw ClientError("cannot resolve " + host_ + ": " + ::gai_strerror(rc));
  int lastError = 0;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      socket_ = s;
      break;
    }
    lastError = errno;
    ::close(s);
  }
  ::freeaddrinfo(found);
  if (socket_ < 0) {
    throw ClientError("cannot connect to " + host_ + ":" + port + ": " + std::strerror(lastError));
  }
  buffer_.clear();
}

// Can be called repeatedly; an already closed client just resets its state.
void Client::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  buffer_.clear();
}

Answer Client::request(std::string_view statement) {
  return send(requestBody(user_, password_, statement));
}

// Bytes received past `length` stay in buffer_ for the next answer on the same connection. On a
// checksum mismatch the connection is closed, because the position in the stream can no longer be
// relied on.
Answer Client::send(std::string_view body) {
  connect();
  sendBytes(frameRequest(body));
  Answer answer;
  uint32_t checksum = 0;
  uint32_t length = readAnswerHeader(answer, checksum);
  while (buffer_.size() < length) {
    if (!receiveMore()) failClosed("the server closed the connection inside an answer");
  }
  answer.text = buffer_.substr(0, length);
  buffer_.erase(0, length);
  if (crc32::of(answer.text) != checksum) {
    close();
    throw ClientError("the answer's checksum does not match its text");
  }
  return answer;
}

// The header carries length 0 and checksum 0. Shutting the write half marks the end of the body,
// and the answer's header must also carry zeros. The connection is closed afterwards, so the next
// request reconnects.
Answer Client::sendUnbounded(std::string_view body) {
  connect();
  std::string framed;
  frame::appendHeader(framed, 0, 0);
  framed += body;
  sendBytes(framed);
  ::shutdown(socket_, SHUT_WR);
  Answer answer;
  uint32_t checksum = 0;
  uint32_t length = readAnswerHeader(answer, checksum);
  if (length != 0 || checksum != 0) {
    close();
    throw ClientError("an answer to a request of length 0 must carry length 0 and checksum 0");
  }
  // Reads until receiveMore reports the end of the stream, which includes a connection reset.
  while (receiveMore()) {
  }
  answer.text = std::move(buffer_);
  close();
  return answer;
}

void Client::sendBytes(std::string_view bytes) {
  int error = 0;
  if (!socket_io::sendAll(socket_, bytes, error)) {
    close();
    throw ClientError(std::string("sending the request failed: ") + std::strerror(error));
  }
}

// Loops over lines until "Format: VORL5\r\n". That line and the three lines after it form the
// header that frame::parseHeader reads. Each status word is stored and passed to the callback
// without its CR LF.
uint32_t Client::readAnswerHeader(Answer& answer, uint32_t& checksum) {
  std::string line;
  for (;;) {
    line = readLine();
    if (line == "Format: VORL5\r\n") break;
    std::string_view word(line);
    if (word.size() >= 2 && word.substr(word.size() - 2) == "\r\n") word.remove_suffix(2);
    if (!isStatusWord(word)) {
      close();
      throw ClientError("unexpected line from the server: " + line);
    }
    answer.statusLines.emplace_back(word);
    if (onStatus_) onStatus_(word);
  }
  std::string header = line;
  for (int i = 0; i < 3; ++i) header += readLine();
  frame::Header parsed;
  if (!frame::parseHeader(header, parsed)) {
    close();
    throw ClientError("malformed answer header: " + header);
  }
  checksum = parsed.checksum;
  return parsed.length;
}

// `searched` remembers how far the buffer has already been scanned, so only newly received bytes
// are searched. The 1024-byte limit applies only while no newline is buffered.
std::string Client::readLine() {
  size_t searched = 0;
  for (;;) {
    size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end + 1);
      buffer_.erase(0, end + 1);
      return line;
    }
    searched = buffer_.size();
    if (buffer_.size() > kMaxLineLength) {
      close();
      throw ClientError("overlong line from the server");
    }
    if (!receiveMore()) failClosed("the server closed the connection without an answer");
  }
}

// With a time-out set, poll is retried after EINTR, and a result of 0 closes the connection and
// throws. ECONNRESET is treated like an orderly close and returns false. Each call appends at most
// 64 KiB.
bool Client::receiveMore() {
  if (timeout_.count() > 0) {
    pollfd p{socket_, POLLIN, 0};
    int rc;
    do {
      rc = ::poll(&p, 1, static_cast<int>(timeout_.count()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      close();
      throw ClientError("no answer from the server in time");
    }
  }
  char piece[64 * 1024];
  ssize_t n;
  do {
    n = ::recv(socket_, piece, sizeof piece, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int error = errno;
    if (error == ECONNRESET) return false;
    close();
    throw ClientError(std::string("receiving the answer failed: ") + std::strerror(error));
  }
  if (n == 0) return false;
  buffer_.append(piece, static_cast<size_t>(n));
  return true;
}

// Throws ConnectionClosed, a ClientError, so callers can tell a closed connection apart from other
// failures.
void Client::failClosed(const std::string& what) {
  close();
  throw ConnectionClosed(what);
}

}  // namespace vorl
