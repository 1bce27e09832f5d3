/*
 * Tests parseHeader on a table of valid and broken headers and on the shortest and longest header
 * sizes. Also checks that answerHeader and appendHeader build the exact bytes expected, and that a
 * built header parses back to its numbers.
 */
#include "base/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Only the length and checksum texts vary, so each case differs from a valid header in just those
// fields.
std::string header(const std::string& length, const std::string& checksum) {
  return "Format: VORL5\r\nContent-Length: " + length + "\r\nChecksum: " + checksum + "\r\n\r\n";
}

TEST(FrameTest, HeaderValidation) {
  struct Case {
    std::string bytes;
    bool valid;
    uint32_t length;
    uint32_t checksum;
  };
  // Each case gives the expected result and, when valid, the parsed numbers. The cases cover both
  // size extremes, leading zeros and length 0, values past 32 bits, lower-case or non-hex digits,
  // a short checksum, a missing or malformed length, and broken fixed text.
  const Case cases[] = {
      {header("7", "0331DE4C"), true, 7, 0x0331DE4C},              // 56 bytes, shortest
      {header("4294967295", "FFFFFFFF"), true, 4294967295u, ~0u},  // 65 bytes, longest
      {header("0000000012", "00000000"), true, 12, 0},             // leading zeros
      {header("0", "ABCDEF09"), true, 0, 0xABCDEF09},              // length 0
      {header("4294967296", "00000000"), false, 0, 0},             // one past 32 bits
      {header("9999999999", "00000000"), false, 0, 0},
      {header("12", "0331de4c"), false, 0, 0},                     // lower-case hex
      {header("0", "abcdef09"), false, 0, 0},                      // even for length 0
      {header("12", "0331DE4G"), false, 0, 0},
      {header("12", "0331DE4"), false, 0, 0},                      // 7 digits
      {header("", "0331DE4C"), false, 0, 0},                       // no length digit
      {header("1 2", "0331DE4C"), false, 0, 0},
      {header("+12", "0331DE4C"), false, 0, 0},
      {"Format: VORL4\r\nContent-Length: 1\r\nChecksum: 00000000\r\n\r\n", false, 0, 0},
      {"Format: VORL5\r\ncontent-length: 1\r\nChecksum: 00000000\r\n\r\n", false, 0, 0},
      {"Format: VORL5\r\nContent-Length: 1\r\nChecksum:  0000000\r\n\r\n", false, 0, 0},
      {"Format: VORL5\r\nContent-Length: 1\r\nChecksum: 00000000\r\n\r\r", false, 0, 0},
      {"Format: VORL5\nContent-Length: 12\r\nChecksum: 00000000\r\n\r\n", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    frame::Header parsed;
    EXPECT_EQ(frame::parseHeader(c.bytes, parsed), c.valid) << c.bytes;
    // The numbers are compared only for valid cases, because parseHeader leaves `parsed` untouched
    // when it fails.
    if (c.valid) {
      EXPECT_EQ(parsed.length, c.length) << c.bytes;
      EXPECT_EQ(parsed.checksum, c.checksum) << c.bytes;
    }
  }
  // 47 fixed bytes plus 1 length digit and 8 checksum digits make 56; with 10 length digits they
  // make 65.
  EXPECT_EQ(header("7", "0331DE4C").size(), frame::kMinHeaderLength);
  EXPECT_EQ(header("4294967295", "FFFFFFFF").size(), frame::kMaxHeaderLength);
  // Eleven digits: more than the header may hold.
  frame::Header parsed;
  // The value 1 would fit in 32 bits, but eleven digits make a 66-byte header, which is refused by
  // its size.
  EXPECT_FALSE(frame::parseHeader(header("00000000001", "00000000"), parsed));
}

TEST(FrameTest, AnswerHeader) {
  EXPECT_EQ(frame::answerHeader("OK\r\n", false),
            "Format: VORL5\r\nContent-Length: 4\r\nChecksum: CB876205\r\n\r\n");
  // With requestHadLength0 the header says length 0 and checksum 00000000, even though the text
  // has four bytes.
  EXPECT_EQ(frame::answerHeader("OK\r\n", true),
            "Format: VORL5\r\nContent-Length: 0\r\nChecksum: 00000000\r\n\r\n");
  // Zero-padded checksum digits, and a header the reader accepts back.
  StringBuffer built;
  // The largest 32-bit length and a checksum with leading zero digits must both round-trip through
  // parseHeader.
  frame::appendHeader(built, 4294967295u, 0x00000A1Fu);
  EXPECT_EQ(built, header("4294967295", "00000A1F"));
  frame::Header parsed;
  ASSERT_TRUE(frame::parseHeader(built, parsed));
  EXPECT_EQ(parsed.length, 4294967295u);
  EXPECT_EQ(parsed.checksum, 0x00000A1Fu);
}

}  // namespace
