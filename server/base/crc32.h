// CRC-32 (reflected polynomial 0xEDB88320, initial value all ones, result
// inverted): the checksum of request and answer frames and of every storage
// structure. A checksum over several pieces continues the running value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crc32 {

constexpr uint32_t kStart = 0xFFFFFFFFu;

// Builds the lookup table; call once during start-up before any thread
// computes a checksum (later calls are harmless).
void init();

// Continues a running value over `size` bytes.
uint32_t update(uint32_t running, const void* data, size_t size);

// The table-driven implementation alone, and whether update folds long
// pieces with carry-less multiplication on this processor (both give the
// same values; tests compare them).
uint32_t updateTable(uint32_t running, const void* data, size_t size);
bool usesFolding();

// Final value of a running checksum.
inline uint32_t finish(uint32_t running) { return ~running; }

// Checksum of one piece of data.
inline uint32_t of(const void* data, size_t size) { return finish(update(kStart, data, size)); }
inline uint32_t of(std::string_view bytes) { return of(bytes.data(), bytes.size()); }

}  // namespace crc32
