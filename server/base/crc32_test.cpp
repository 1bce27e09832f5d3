/*
 * Checks the CRC-32 functions four ways: against known check values, against a bytewise definition
 * written out here, across every split of one text into two pieces, and by comparing the folding
 * path with the table loop over many lengths, offsets and running values.
 */
#include "base/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(Crc32, CheckValues) {
  EXPECT_EQ(crc32::of("abc"), 0x352441C2u);
  EXPECT_EQ(crc32::of("123456789"), 0xCBF43926u);
  // The empty text gives 0 because the all-ones start value is inverted unchanged.
  EXPECT_EQ(crc32::of(""), 0u);
}

TEST(Crc32, PiecewiseEqualsWhole) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7 + 3));
  // Cuts 0 and 1000 leave one piece empty; cuts 7, 8 and 9 fall on either side of the table loop's
  // eight-byte step.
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

// Long pieces are folded with carry-less multiplication where the processor
// has it: every length, alignment and running value gives the table's value.
TEST(Crc32, FoldedEqualsTableOverLengthsAndAlignments) {
  // A fixed seed makes any failing length, offset and running value repeat from run to run.
  std::mt19937 rng(32);
  std::vector<unsigned char> bytes(4096 + 64);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
  std::vector<size_t> lengths;
  // Every length up to 300 crosses the 64-byte folding minimum with each tail of 0 to 15 bytes.
  // Offsets up to 63 exercise unaligned loads.
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (int i = 0; i < 200; ++i) lengths.push_back(rng() % 4097);
  for (size_t n : lengths) {
    const size_t offset = rng() % 64;
    const uint32_t running = rng() % 4 == 0 ? crc32::kStart : static_cast<uint32_t>(rng());
    ASSERT_EQ(crc32::update(running, bytes.data() + offset, n),
              crc32::updateTable(running, bytes.data() + offset, n))
        << "length " << n << " offset " << offset << " folding " << crc32::usesFolding();
  }
}
