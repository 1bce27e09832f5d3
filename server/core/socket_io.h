// Blocking socket reads and writes of the connection threads: the header one
// byte at a time (never past its end, so the body stays in the socket), a
// body of known length, a body that runs to the end of the stream, and
// whole sends that never raise SIGPIPE. Errors are returned with errno.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/const_string.h"

namespace socket_io {

enum class ReadResult {
  ok,
  closed,   // the peer closed (or shut down) before the end
  error,    // a receive failed; `error` holds errno
  tooLong,  // the data would pass the given limit
};

// Receives until the fourth line feed has arrived or the header holds
// `maxLength` bytes.
ReadResult readHeader(int socket, size_t maxLength, StringBuffer& header, int& error);

// Receives exactly `length` bytes into `body` (replacing its content). The
// buffer grows with the data that has arrived, not with what was announced.
ReadResult readBody(int socket, uint32_t length, StringBuffer& body, int& error);

// Receives pieces of at most 1024 bytes until the peer shuts its sending side
// down. Returns tooLong, without taking the memory, as soon as the body would
// pass `limit` bytes.
ReadResult readToEnd(int socket, size_t limit, StringBuffer& body, int& error);

// Sends every byte; false (with errno in `error`) when a send fails.
bool sendAll(int socket, ConstString bytes, int& error);

}  // namespace socket_io
