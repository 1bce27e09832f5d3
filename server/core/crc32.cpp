// Table-driven CRC-32, eight table slices so that each step takes eight bytes.
#include "core/crc32.h"

#include <cstring>
#include <mutex>

namespace crc32 {
namespace {

uint32_t table[8][256];
std::once_flag built;

void build() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Bit-at-a-time reflected CRC, so table[0][i] holds the CRC step for byte value i.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = table[0][i];
    for (int s = 1; s < 8; ++s) {
      // table[s][i] is table[0][i] pushed through s more zero bytes: what byte i contributes when
      // s bytes follow it.
      c = table[0][c & 0xFF] ^ (c >> 8);
      table[s][i] = c;
    }
  }
}

}  // namespace

// call_once builds the tables once, even when several threads first call update together.
void init() { std::call_once(built, build); }

uint32_t update(uint32_t running, const void* data, size_t size) {
  init();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = running;
  while (size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian machines only, as the server targets x86-64
    // The lowest byte of lo is the earliest data byte; seven bytes follow it, so it indexes
    // table[7], and the last byte table[0].
    c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
        table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
        table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) c = table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace crc32
