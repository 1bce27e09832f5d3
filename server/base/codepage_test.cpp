#include "base/codepage.h"

#include <gtest/gtest.h>

TEST(Codepage, CyrillicLettersTakeTheirPlaces) {
  // А=0x80, п=0xAF, р=0xE0, я=0xEF, Ё=0xF0, ё=0xF1 in CP866.
  EXPECT_EQ(codepage::utf8ToCp866("Ап ря Ёё"), "\x80\xAF \xE0\xEF \xF0\xF1");
  // А=0xC0, я=0xFF, Ё=0xA8, ё=0xB8 in CP1251.
  EXPECT_EQ(codepage::utf8ToCp1251("Ая Ёё"), "\xC0\xFF \xA8\xB8");
}

TEST(Codepage, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(codepage::utf8ToCp866(codepage::cp866ToUtf8(all)), all);
  std::string cp1251 = all;
  cp1251[0x98] = '?';  // the one byte CP1251 leaves undefined
  EXPECT_EQ(codepage::utf8ToCp1251(codepage::cp1251ToUtf8(cp1251)), cp1251);
}

TEST(Codepage, UnmappableBecomesQuestionMark) {
  EXPECT_EQ(codepage::utf8ToCp866("a\xE2\x82\xAC" "b"), "a?b");  // the euro sign
  EXPECT_EQ(codepage::cp1251ToCp866("\xC0\x88"), "\x80?");
}
