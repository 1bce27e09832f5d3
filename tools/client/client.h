// Client side of the wire protocol: frames a request (header, length,
// CRC-32), sends it over a TCP connection that stays open for the next
// request, collects the status lines the server pushes while it waits, and
// reads and checks the answer. Used by vorlc, the end-to-end tests and the
// benchmarks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorl {

// Anything that keeps a request from getting a well-formed answer.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server closed the connection before (or instead of) answering.
class ConnectionClosed : public ClientError {
 public:
  using ClientError::ClientError;
};

struct Answer {
  std::string text;                      // the answer text, exactly as sent
  std::vector<std::string> statusLines;  // status words seen before it ("Ready", ...)

  bool ok() const { return text.compare(0, 4, "OK\r\n") == 0; }
  // An error text begins the answer or follows the output of the statements
  // that ran before the failure.
  bool error() const {
    return text.compare(0, 7, "ERROR\r\n") == 0 || text.find("\r\nERROR\r\n") != std::string::npos;
  }
};

// "User: " + user + CR LF + "Password: " + password + CR LF + statement.
std::string requestBody(std::string_view user, std::string_view password, std::string_view statement);

// The header for `body` (its length and CRC-32) followed by the body.
std::string frameRequest(std::string_view body);

class Client {
 public:
  Client(std::string host, int port, std::string user = {}, std::string password = {});
  ~Client();
  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens the connection; request() and send() open it when needed.
  void connect();
  void close();
  bool connected() const { return socket_ >= 0; }

  // Longest wait for any piece of an answer; zero (the default) waits for
  // ever. A time-out closes the connection and throws ClientError.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Called with each status word as it arrives.
  void onStatus(std::function<void(std::string_view)> callback) { onStatus_ = std::move(callback); }

  // Sends a statement with this client's user and password lines.
  [[nodiscard]] Answer request(std::string_view statement);

  // Sends `body` exactly as given, framed with its length and checksum.
  [[nodiscard]] Answer send(std::string_view body);

  // Sends `body` framed with length 0, ends the sending side and reads the
  // answer up to the close of the connection that follows it.
  [[nodiscard]] Answer sendUnbounded(std::string_view body);

 private:
  void sendBytes(std::string_view bytes);
  // Reads status lines up to the answer header; returns the body length.
  uint32_t readAnswerHeader(Answer& answer, uint32_t& checksum);
  std::string readLine();
  // Receives more bytes into the buffer; false at the end of the stream.
  [[nodiscard]] bool receiveMore();
  [[noreturn]] void failClosed(const std::string& what);

  std::string host_;
  int port_;
  std::string user_;
  std::string password_;
  int socket_ = -1;
  std::chrono::milliseconds timeout_{0};
  std::function<void(std::string_view)> onStatus_;
  std::string buffer_;  // received, not yet consumed
};

}  // namespace vorl
