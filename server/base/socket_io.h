// Blocking socket reads and writes of the connection threads. A Receiver
// reads one connection's requests through a small buffer: the header in as
// few receive calls as the peer's sends allow (the bytes after it, the body
// or even the next request, stay in the buffer for the following reads), a
// body of known length, a body that runs to the end of the stream. A body's
// buffer grows with the bytes that arrive, each growth taken from the
// body's share of the server's body budget (waiting, without reading, while
// the budget has no room), and a body that receives nothing for the
// receiver's silence limit ends. Sends never raise SIGPIPE. Errors are
// returned with errno.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/body_budget.h"
#include "base/body_buffer.h"
#include "base/const_string.h"

namespace socket_io {

enum class ReadResult {
  ok,
  closed,   // the peer closed (or shut down) before the end
  error,    // a receive failed; `error` holds errno
  tooLong,  // the data would pass the given limit, or the body budget
            // cannot give it room
  timedOut, // a body received nothing for the silence limit
};

class Receiver {
 public:
  // Bytes a receive may take beyond the request in hand: the rest of a small
  // request and the beginning of the next one.
  static constexpr size_t kBufferSize = 16 * 1024;

  // `bodySilence`: the longest a body may go without receiving a byte,
  // waiting for room included; zero waits for ever.
  explicit Receiver(int socket, std::chrono::milliseconds bodySilence = {});
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Takes everything up to and including the fourth line feed, or the first
  // `maxLength` bytes when no fourth line feed comes before them
  // (`maxLength` <= kBufferSize). `header` views the receiver's buffer and
  // stays valid until the next read.
  [[nodiscard]] ReadResult readHeader(size_t maxLength, ConstString& header, int& error);

  // Takes exactly `length` bytes into `body` (empty on entry): first those
  // already buffered, then straight from the socket, never past the body's
  // end. The buffer grows with the data that has arrived (doubling from
  // 64 KiB), not with what was announced, and `share` (empty on entry)
  // holds what it took.
  [[nodiscard]] ReadResult readBody(uint32_t length, BodyBuffer& body, BodyBudget::Share& share, int& error);

  // Takes everything until the peer shuts its sending side down, the
  // buffered bytes first and then pieces of at most 1024 bytes. Returns
  // tooLong, without taking the memory, as soon as the body would pass
  // `limit` bytes or the largest body `share` may hold.
  [[nodiscard]] ReadResult readToEnd(size_t limit, BodyBuffer& body, BodyBudget::Share& share, int& error);

  // The same outside any budget.
  [[nodiscard]] ReadResult readBody(uint32_t length, BodyBuffer& body, int& error);
  [[nodiscard]] ReadResult readToEnd(size_t limit, BodyBuffer& body, int& error);

  // Bytes received but not yet taken.
  size_t buffered() const { return end_ - begin_; }

 private:
  using Deadline = std::chrono::steady_clock::time_point;

  // When a body that has just received something must receive more.
  Deadline nextDeadline() const;
  // Waits until the socket has something to read; timedOut past `deadline`.
  [[nodiscard]] ReadResult awaitData(Deadline deadline, int& error) const;
  // Gives `body` room for `next` bytes in all, taking the growth from
  // `share` first.
  [[nodiscard]] ReadResult grow(BodyBuffer& body, size_t next, BodyBudget::Share& share, Deadline deadline) const;

  int socket_;
  std::chrono::milliseconds bodySilence_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // first byte not yet taken
  size_t end_ = 0;    // end of the received bytes
};

// Sends every byte; false (with errno in `error`) when a send fails.
[[nodiscard]] bool sendAll(int socket, ConstString bytes, int& error);

// Sends `head` followed by `body` as one stream of bytes, in a single call
// when the socket takes it all; false (with errno in `error`) when a send
// fails.
[[nodiscard]] bool sendAll(int socket, ConstString head, ConstString body, int& error);

}  // namespace socket_io
