// A bare TCP connection for tests that send bytes the client library never
// would (broken headers, short bodies, vanishing clients) and look at
// exactly what comes back.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace e2e {

class RawConnection {
 public:
  // Connects to 127.0.0.1:port from `from` (another loopback address such
  // as "127.0.0.2" stands for a second client machine); throws
  // std::runtime_error when it cannot.
  explicit RawConnection(int port, const char* from = nullptr);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends every byte; false when the connection refused them.
  bool send(std::string_view bytes);
  // Ends the sending side (the end of a body of length 0).
  void shutdownSending();
  // Closes normally, or abortively (the peer sees a reset, not an end).
  void close();
  void reset();

  // Reads until the server closes the connection and returns all bytes
  // received. Throws when the connection stays open longer than kPatience.
  std::string readUntilClosed();
  // Reads until the bytes received contain `marker`; returns them all. Throws
  // when the connection closes first or kPatience runs out.
  std::string readUntil(std::string_view marker);

  // Waits (up to kPatience) for more bytes and adds them to received();
  // false when the connection has ended instead.
  bool receiveSome();
  // True when the server closes the connection within `time` (what arrives
  // meanwhile is added to received()); false when it is still open.
  bool closedWithin(std::chrono::milliseconds time);
  const std::string& received() const { return received_; }

 private:

  int socket_ = -1;
  std::string received_;
};

// Request header with the length and checksum fields written as given.
std::string requestHeader(std::string_view length, std::string_view checksum);

}  // namespace e2e
