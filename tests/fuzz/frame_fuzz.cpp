// Fuzz target: the request header check. Whatever bytes arrive, the check
// must not read outside them, and a header it accepts must describe itself:
// the same length and checksum written back parse to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = size < frame::kMaxHeaderLength ? size : frame::kMaxHeaderLength;
  ConstString bytes(reinterpret_cast<const char*>(data), length);
  frame::Header header;
  if (!frame::parseHeader(bytes, header)) return 0;
  StringBuffer again;
  frame::appendHeader(again, header.length, header.checksum);
  frame::Header reparsed;
  if (!frame::parseHeader(again, reparsed) || reparsed.length != header.length ||
      reparsed.checksum != header.checksum) {
    std::abort();
  }
  return 0;
}
