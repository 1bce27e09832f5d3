// CRC-32 in two implementations giving the same values: carry-less
// multiplication folding 64 bytes per step (x86-64 processors with PCLMULQDQ
// and SSE4.1, chosen at run time) for long pieces, and a table-driven loop
// with eight table slices, eight bytes per step, for short pieces, the tails
// of long ones and other processors.
#include "base/crc32.h"

#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORL_CRC32_FOLDING 1
#endif

namespace crc32 {
namespace {

uint32_t table[8][256];
std::once_flag built;
bool folding = false;

void build() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = table[0][i];
    for (int s = 1; s < 8; ++s) {
      c = table[0][c & 0xFF] ^ (c >> 8);
      table[s][i] = c;
    }
  }
#if VORL_CRC32_FOLDING
  __builtin_cpu_init();
  folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
}

#if VORL_CRC32_FOLDING
// Pieces at least this long go through the folding loop (which needs 64
// bytes); it takes whole 16-byte blocks, the table loop the rest.
constexpr size_t kFoldingMinimum = 64;

#define VORL_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

VORL_FOLDING_TARGET inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two halves of k, plus `next`: 128 bits moved forward by the
// distance k stands for.
VORL_FOLDING_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folds `size` bytes (a multiple of 16, at least 64) into the running value.
// The constants are powers of x modulo the polynomial, bit-reflected:
// x^(4*128+32), x^(4*128-32) for the four-lane fold, x^(128+32), x^(128-32)
// for folding one lane into the next, x^64 for the 64-to-32-bit step, and the
// polynomial with its Barrett quotient for the final reduction.
VORL_FOLDING_TARGET uint32_t updateFolded(uint32_t running, const unsigned char* p, size_t size) {
  alignas(16) static const uint64_t k1k2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
  alignas(16) static const uint64_t k3k4[2] = {0x01751997d0ull, 0x00ccaa009eull};
  alignas(16) static const uint64_t k5k0[2] = {0x0163cd6124ull, 0};
  alignas(16) static const uint64_t poly[2] = {0x01db710641ull, 0x01f7011641ull};

  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(running)));
  __m128i x2 = load(p + 16);
  __m128i x3 = load(p + 32);
  __m128i x4 = load(p + 48);
  p += 64;
  size -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; size >= 64; p += 64, size -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k, load(p));

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x);

  // Barrett reduction to 32 bits.
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  x = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

void init() { std::call_once(built, build); }

bool usesFolding() {
  init();
  return folding;
}

uint32_t updateTable(uint32_t running, const void* data, size_t size) {
  init();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = running;
  while (size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian machines only, as the server targets x86-64
    c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^
        table[4][lo >> 24] ^ table[3][hi & 0xFF] ^ table[2][(hi >> 8) & 0xFF] ^
        table[1][(hi >> 16) & 0xFF] ^ table[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size--) c = table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t update(uint32_t running, const void* data, size_t size) {
  init();
#if VORL_CRC32_FOLDING
  if (folding && size >= kFoldingMinimum) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const size_t blocks = size & ~size_t{15};
    running = updateFolded(running, p, blocks);
    return updateTable(running, p + blocks, size - blocks);
  }
#endif
  return updateTable(running, data, size);
}

}  // namespace crc32
