/*
 * Checks the CRC-32 against known check values, that update and finish over two pieces match of
 * over the whole, and that the sliced loop matches a bit-at-a-time reference.
 */
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <string>

TEST(Crc32, CheckValues) {
  EXPECT_EQ(crc32::of("abc"), 0x352441C2u);
  EXPECT_EQ(crc32::of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32::of(""), 0u);
}

TEST(Crc32, PiecewiseEqualsWhole) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7 + 3));
  // Cuts at 7, 8 and 9 put the join just before, at and after an eight-byte step.
  for (size_t cut : {0u, 1u, 7u, 8u, 9u, 500u, 999u, 1000u}) {
    uint32_t r = crc32::update(crc32::kStart, text.data(), cut);
    r = crc32::update(r, text.data() + cut, text.size() - cut);
    EXPECT_EQ(crc32::finish(r), crc32::of(text)) << cut;
  }
}

// The sliced loop must agree with the plain bytewise definition.
TEST(Crc32, MatchesBytewiseDefinition) {
  std::string text;
  for (int i = 0; i < 257; ++i) text.push_back(static_cast<char>((i * 131) ^ 0x5A));
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : text) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  EXPECT_EQ(crc32::of(text), ~c);
}
