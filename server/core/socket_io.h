// Blocking socket reads and writes of the connection threads. A Receiver
// reads one connection's requests through a small buffer: the header in as
// few receive calls as the peer's sends allow (the bytes after it, the body
// or even the next request, stay in the buffer for the following reads), a
// body of known length, a body that runs to the end of the stream. Sends
// never raise SIGPIPE. Errors are returned with errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/const_string.h"

namespace socket_io {

enum class ReadResult {
  ok,
  closed,   // the peer closed (or shut down) before the end
  error,    // a receive failed; `error` holds errno
  tooLong,  // the data would pass the given limit
};

class Receiver {
 public:
  // Bytes a receive may take beyond the request in hand: the rest of a small
  // request and the beginning of the next one.
  static constexpr size_t kBufferSize = 16 * 1024;

  explicit Receiver(int socket);
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // Takes everything up to and including the fourth line feed, or the first
  // `maxLength` bytes when no fourth line feed comes before them
  // (`maxLength` <= kBufferSize). `header` views the receiver's buffer and
  // stays valid until the next read.
  ReadResult readHeader(size_t maxLength, ConstString& header, int& error);

  // Takes exactly `length` bytes into `body` (replacing its content): first
  // those already buffered, then straight from the socket, never past the
  // body's end. The buffer grows with the data that has arrived, not with
  // what was announced.
  ReadResult readBody(uint32_t length, StringBuffer& body, int& error);

  // Takes everything until the peer shuts its sending side down, the
  // buffered bytes first and then pieces of at most 1024 bytes. Returns
  // tooLong, without taking the memory, as soon as the body would pass
  // `limit` bytes.
  ReadResult readToEnd(size_t limit, StringBuffer& body, int& error);

  // Bytes received but not yet taken.
  size_t buffered() const { return end_ - begin_; }

 private:
  int socket_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // first byte not yet taken
  size_t end_ = 0;    // end of the received bytes
};

// Sends every byte; false (with errno in `error`) when a send fails.
bool sendAll(int socket, ConstString bytes, int& error);

// Sends `head` followed by `body` as one stream of bytes, in a single call
// when the socket takes it all; false (with errno in `error`) when a send
// fails.
bool sendAll(int socket, ConstString head, ConstString body, int& error);

}  // namespace socket_io
