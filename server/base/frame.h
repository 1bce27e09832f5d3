// Framing of requests and answers on the wire: the four-line header
// "Format: VORL5", "Content-Length: N", "Checksum: XXXXXXXX" and an empty
// line, CR LF after each. Requests and answers share the shape; the request
// header is validated byte for byte before anything else of it is trusted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/const_string.h"

namespace frame {

// A valid header has 47 fixed bytes, 1 to 10 length digits and 8 checksum
// digits.
constexpr size_t kMinHeaderLength = 56;
constexpr size_t kMaxHeaderLength = 65;

// The largest request body the server accepts, whatever its length field
// says or however long a body of length 0 grows; a longer request closes its
// connection before its memory is taken.
constexpr uint32_t kMaxBodyLength = 256u * 1024 * 1024;

// The length field 0 announces a body that runs until the client shuts its
// sending side down; its checksum is not checked.
constexpr uint32_t kUnboundedLength = 0;

struct Header {
  uint32_t length = 0;
  uint32_t checksum = 0;
};

// Checks a header as read from the wire (everything up to and including its
// fourth line feed, or its first 65 bytes). Returns false when it is not a
// valid header; otherwise fills `header`.
[[nodiscard]] bool parseHeader(ConstString bytes, Header& header);

// Appends a header for a body of `length` bytes with checksum `checksum`:
// the length in decimal without leading zeros, the checksum as 8 upper-case
// hexadecimal digits.
void appendHeader(StringBuffer& out, uint64_t length, uint32_t checksum);

// The header of an answer to `text` (its length and CRC-32); for a request
// of length 0 the answer header always carries length 0 and checksum 0.
StringBuffer answerHeader(ConstString text, bool requestHadLength0);
// The same into `out`, replacing what it held but keeping its memory.
void answerHeader(ConstString text, bool requestHadLength0, StringBuffer& out);

}  // namespace frame
