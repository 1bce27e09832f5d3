// Shared by the fuzz targets that open damaged files: a scratch folder in
// memory where the system has one, and the fuzz input read as a list of
// damages to apply to a sound file image.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzz {

inline std::string scratchFile(const char* name) {
  const std::filesystem::path base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  return base / ("vorl-fuzz-" + std::to_string(::getpid()) + "-" + name);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The input is read in five-byte steps: a 32-bit little-endian position
// (taken modulo the image's size) and a byte XORed into the image there. A
// first byte with its top bit set also cuts the image to a position given
// by the next four bytes.
inline std::string damaged(std::string image, const uint8_t* data, size_t size) {
  auto word = [&](size_t at) {
    return uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 |
           uint32_t{data[at + 3]} << 24;
  };
  size_t at = 0;
  if (size >= 5 && (data[0] & 0x80) != 0) {
    image.resize(word(1) % (image.size() + 1));
    at = 5;
  }
  for (; at + 5 <= size && !image.empty(); at += 5) {
    image[word(at) % image.size()] ^= static_cast<char>(data[at + 4]);
  }
  return image;
}

}  // namespace fuzz
