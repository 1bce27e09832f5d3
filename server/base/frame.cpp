// Request header validation and header building.
#include "base/frame.h"

#include "base/crc32.h"

namespace frame {
namespace {

// The fixed pieces are 15, 16, 10 and 4 bytes long. Together with the CR LF after the length they
// make the 47 fixed bytes of a header.
constexpr ConstString kFormatLine = "Format: VORL5\r\n";
constexpr ConstString kLengthPrefix = "Content-Length: ";
constexpr ConstString kChecksumPrefix = "Checksum: ";
constexpr ConstString kEnd = "\r\n\r\n";
// "\r\n" + "Checksum: " + 8 digits + "\r\n\r\n".
constexpr size_t kTailLength = 24;

// Only 0-9 and A-F have a value.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case digits are not allowed
}

}  // namespace

bool parseHeader(ConstString bytes, Header& header) {
  const size_t size = bytes.size();
  // The size bounds come first so that every fixed offset below stays inside the bytes.
  if (size < kMinHeaderLength || size > kMaxHeaderLength) return false;
  if (bytes.substr(0, kFormatLine.size()) != kFormatLine) return false;
  if (bytes.substr(kFormatLine.size(), kLengthPrefix.size()) != kLengthPrefix) return false;
  // The length digits run from byte 31 up to `tail`. At 56 bytes, tail is 32, leaving exactly one
  // digit; at 65 bytes there are ten.
  const size_t tail = size - kTailLength;
  if (bytes.substr(tail, 2) != "\r\n") return false;
  if (bytes.substr(tail + 2, kChecksumPrefix.size()) != kChecksumPrefix) return false;
  if (bytes.substr(size - kEnd.size()) != kEnd) return false;

  uint32_t length = 0;
  for (size_t i = kFormatLine.size() + kLengthPrefix.size(); i < tail; ++i) {
    char c = bytes[i];
    if (c < '0' || c > '9') return false;
    uint32_t digit = static_cast<uint32_t>(c - '0');
    // Refuses before multiplying if the next step would pass 32 bits. For "4294967296", at the
    // last digit the length is 429496729 while (4294967295 - 6) / 10 is 429496728, so the header
    // is refused. With a final 5 the limit is 429496729 and it passes.
    if ((UINT32_MAX - digit) / 10 < length) return false;
    length = length * 10 + digit;
  }

  uint32_t checksum = 0;
  // The eight checksum digits end just before the closing CR LF CR LF.
  const size_t digits = size - kEnd.size() - 8;
  for (size_t i = digits; i < digits + 8; ++i) {
    int v = hexValue(bytes[i]);
    if (v < 0) return false;
    checksum = (checksum << 4) | static_cast<uint32_t>(v);
  }
  // `header` is written only here, after every check has passed.
  header.length = length;
  header.checksum = checksum;
  return true;
}

void appendHeader(StringBuffer& out, uint64_t length, uint32_t checksum) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kFormatLine;
  out += kLengthPrefix;
  appendDecimal(out, length);
  out += "\r\n";
  out += kChecksumPrefix;
  // Shifts from 28 down to 0 emit eight digits, the most significant first, so 0xA1F becomes
  // "00000A1F".
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(checksum >> shift) & 0xF]);
  out += kEnd;
}

StringBuffer answerHeader(ConstString text, bool requestHadLength0) {
  StringBuffer header;
  answerHeader(text, requestHadLength0, header);
  return header;
}

void answerHeader(ConstString text, bool requestHadLength0, StringBuffer& out) {
  out.clear();
  // For a request of length 0 the answer header carries length 0 and checksum 0, whatever the text
  // is.
  if (requestHadLength0) {
    appendHeader(out, 0, 0);
  } else {
    appendHeader(out, text.size(), crc32::of(text));
  }
}

}  // namespace frame
