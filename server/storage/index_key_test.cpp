// Index keys: the byte order of every type's encoding is its value order, the
// two comparisons with the sentinels, search keys from value texts and the
// texts printed back from keys.
#include "storage/index_key.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/codepage.h"

namespace {

// A key as a byte string (length byte first), so that keys can be kept in
// containers and compared in assertions.
std::string keyOf(const key_buffer& k) {
  // Copies the length byte plus that many bytes, so zero bytes inside a key survive and a key can
  // be compared as a string.
  return std::string(reinterpret_cast<const char*>(k.bytes), size_t{k.bytes[0]} + 1);
}
// The pointer is valid only while the string lives; each test keeps its keys in named strings or
// vectors for that reason.
key_ptr ptr(const std::string& k) { return reinterpret_cast<key_ptr>(k.data()); }
// Raw bytes go through key_buffer::assign, so test keys get the same length-byte layout as encoded
// ones.
std::string rawKey(std::string_view bytes) {
  key_buffer k;
  k.assign(bytes);
  return keyOf(k);
}
// Starts at index 1 and skips the length byte. An empty key gives "", which is how failed makeKey
// cases are matched.
std::string hex(const std::string& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 1; i < key.size(); ++i) {
    if (i > 1) out += ' ';
    out += digits[static_cast<uint8_t>(key[i]) >> 4];
    out += digits[static_cast<uint8_t>(key[i]) & 15];
  }
  return out;
}

// Every pair of a list given in ascending value order compares as its
// positions do, with both comparisons.
void expectAscending(const std::vector<std::string>& keys) {
  // Checks every ordered pair, including each key against itself, so both directions and equality
  // are tested.
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      const int expected = i < j ? -1 : i > j ? 1 : 0;
      EXPECT_EQ(key_compare(ptr(keys[i]), ptr(keys[j])), expected)
          << "keys " << i << " (" << hex(keys[i]) << ") and " << j << " (" << hex(keys[j]) << ")";
      // An earlier key must answer 3. A later one may answer 1 (the earlier key is its proper
      // prefix) or 2 (they differ at a shared byte).
      const int prefix = key_prefix_compare(ptr(keys[i]), ptr(keys[j]));
      if (expected < 0) {
        EXPECT_EQ(prefix, 3) << i << " " << j;
      }
      if (expected == 0) {
        EXPECT_EQ(prefix, 0) << i << " " << j;
      }
      if (expected > 0) {
        EXPECT_TRUE(prefix == 1 || prefix == 2) << i << " " << j;
      }
    }
  }
}

TEST(IndexKey, Int64KeysOrderAsValues) {
  // The values cross byte boundaries (255/256, 2^32) and include both extremes, so any byte
  // carried wrongly breaks the order.
  const std::vector<int64_t> values = {
      std::numeric_limits<int64_t>::min(), -(int64_t{1} << 40), -65536, -256, -255, -2, -1, 0, 1,
      2, 255, 256, int64_t{1} << 32, std::numeric_limits<int64_t>::max()};
  std::vector<std::string> keys;
  for (int64_t v : values) {
    key_buffer k;
    int64Key(v, k);
    keys.push_back(keyOf(k));
  }
  expectAscending(keys);
  // -1 is all ones; flipping the sign bit leaves 7F FF … FF, just below 0's key and 1's key.
  EXPECT_EQ(hex(keys[6]), "7F FF FF FF FF FF FF FF");
  EXPECT_EQ(hex(keys[7]), "80 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(keys[8]), "80 00 00 00 00 00 00 01");
}

TEST(IndexKey, DoubleKeysOrderAsValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // The list includes infinities and subnormals. -0.0 is left out because its key equals 0.0's,
  // which would break strict ascent.
  const std::vector<double> values = {
      -inf,   -DBL_MAX, -1e300, -2.0, -1.5,   -1.0,    -1e-300, -DBL_TRUE_MIN, 0.0,
      DBL_TRUE_MIN, DBL_MIN, 1e-300, 0.5, 1.0, 1.5, 2.0, 1e10, 1e300, DBL_MAX, inf};
  std::vector<std::string> keys;
  for (double v : values) {
    key_buffer k;
    doubleKey(v, k);
    keys.push_back(keyOf(k));
  }
  expectAscending(keys);
  key_buffer zero;
  doubleKey(0.0, zero);
  EXPECT_EQ(hex(keyOf(zero)), "80 00 00 00 00 00 00 00");
  key_buffer minusOne;
  doubleKey(-1.0, minusOne);  // BF F0 00.. with every byte inverted
  EXPECT_EQ(hex(keyOf(minusOne)), "40 0F FF FF FF FF FF FF");

  // -0.0 equals 0.0 and has its key, as a value and as a search value.
  key_buffer minusZero;
  doubleKey(-0.0, minusZero);
  EXPECT_EQ(keyOf(minusZero), keyOf(zero));
  // Each of these texts parses to negative zero, and doubleKey turns it into +0.0's key.
  for (const char* text : {"-0.0", "-0.", "-0.000E+5"}) {
    key_buffer searched;
    ASSERT_EQ(makeKey(type_double, text, searched), value_ok) << text;
    EXPECT_EQ(keyOf(searched), keyOf(zero)) << text;
  }

  // The key earlier servers gave -0.0 lies between the keys of the smallest
  // negative value and of 0.0: it is the lowest key equal to 0.0.
  key_buffer tiny;
  // -DBL_TRUE_MIN has bits 80 00 … 01, which invert to 7F FF … FE. That puts it below the earlier
  // key 7F FF … FF, which in turn sits below 80 00 … 00.
  doubleKey(-DBL_TRUE_MIN, tiny);
  EXPECT_LT(key_compare(tiny.key(), earlier_minus_zero_key), 0);
  EXPECT_LT(key_compare(earlier_minus_zero_key, zero.key()), 0);
  EXPECT_EQ(lowestEqualKey(type_double, zero.key()), earlier_minus_zero_key);
  // lowestEqualKey returns pointers, so these checks compare addresses. Other values and other
  // types come back unchanged.
  EXPECT_EQ(lowestEqualKey(type_double, minusOne.key()), minusOne.key());
  key_buffer intZero;
  int64Key(0, intZero);
  EXPECT_EQ(lowestEqualKey(type_int64, intZero.key()), intZero.key());
}

TEST(IndexKey, DateTimeAndDateTimeKeysOrderAsValues) {
  std::vector<std::string> dates;
  // ParsedDate is initialised as day, month, year. Years 255 and 256 give 00 FF and 01 00, which
  // checks the carry into the high year byte.
  for (const ParsedDate& d : std::vector<ParsedDate>{
           {1, 1, 1}, {31, 12, 255}, {1, 1, 256}, {31, 12, 1999}, {1, 1, 2000}, {31, 1, 2000},
           {1, 2, 2000}, {2, 2, 2000}, {1, 1, 2001}, {31, 12, 9999}}) {
    key_buffer k;
    dateKey(d, k);
    dates.push_back(keyOf(k));
  }
  expectAscending(dates);
  // {1, 2, 2000}: year 2000 is 07 D0, then month 02 and day 01.
  EXPECT_EQ(hex(dates[6]), "07 D0 02 01");

  std::vector<std::string> times;
  for (const ParsedTime& t : std::vector<ParsedTime>{
           {0, 0, 0}, {0, 0, 59}, {0, 1, 0}, {0, 59, 59}, {1, 0, 0}, {12, 30, 0}, {23, 59, 59}}) {
    key_buffer k;
    timeKey(t, k);
    times.push_back(keyOf(k));
  }
  expectAscending(times);
  // {12, 30, 0} encodes as 0C 1E 00.
  EXPECT_EQ(hex(times[5]), "0C 1E 00");

  std::vector<std::string> moments;
  for (const ParsedDateTime& m : std::vector<ParsedDateTime>{
           {{31, 12, 1999}, {23, 59, 59}},
           {{1, 1, 2000}, {0, 0, 0}},
           {{1, 1, 2000}, {0, 0, 1}},
           {{1, 1, 2000}, {23, 0, 0}},
           {{2, 1, 2000}, {0, 0, 0}},
           {{1, 1, 2001}, {0, 0, 0}}}) {
    key_buffer k;
    dateTimeKey(m, k);
    moments.push_back(keyOf(k));
  }
  expectAscending(moments);
  // 1.1.2000 at 23:00:00 gives the date bytes followed by 17 00 00.
  EXPECT_EQ(hex(moments[3]), "07 D0 01 01 17 00 00");
}

TEST(IndexKey, TextKeysAreFoldedCutAndOrderedAsUnsignedBytes) {
  // \x7F sorts before \x80, which shows the bytes are compared unsigned.
  expectAscending({rawKey(""), rawKey("A"), rawKey("AB"), rawKey("ABC"), rawKey("B"),
                   rawKey("Z"), rawKey("\x7F"), rawKey("\x80"), rawKey("\xC0"), rawKey("\xFF")});

  key_buffer k;
  // Letters are raised to capitals and ё/Ё fold to Е; digits, spaces and punctuation are left as
  // they are.
  textKey(codepage::utf8ToCp1251("abz Ёжик ёж Яя 09-_!"), k);
  EXPECT_EQ(keyOf(k), rawKey(codepage::utf8ToCp1251("ABZ ЕЖИК ЕЖ ЯЯ 09-_!")));

  const std::string long300(300, 'q');
  textKey(long300, k);
  // 300 bytes are cut to 250, and the remaining q bytes are folded to Q.
  EXPECT_EQ(keyOf(k), rawKey(std::string(250, 'Q')));
  textKey("", k);
  EXPECT_EQ(keyOf(k), rawKey(""));
}

TEST(IndexKey, FoldingTouchesOnlyLowerCaseLettersAndYo) {
  // Rebuilds the fold rule independently for all 256 bytes. isWordByte is fed unfolded bytes here,
  // so a–z count as non-word bytes.
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) expected = b - 0x20;
    if (b == 0xA8 || b == 0xB8) expected = 0xC5;
    EXPECT_EQ(foldByte(static_cast<uint8_t>(b)), expected) << b;
    const bool word = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 0xC0);
    EXPECT_EQ(isWordByte(static_cast<uint8_t>(b)), word) << b;
  }
}

TEST(IndexKey, ComparisonsTellOrderAndPrefixes) {
  struct Case {
    std::string a, b;
    int compare, prefix;
  };
  const std::vector<Case> cases = {
      {"AB", "ABC", -1, 3}, {"ABC", "AB", 1, 1}, {"AB", "AB", 0, 0},  {"AC", "AB", 1, 2},
      {"AB", "AC", -1, 3},  {"", "A", -1, 3},    {"A", "", 1, 1},     {"", "", 0, 0},
      {"\x80", "\x7F", 1, 2}, {"B", "ABC", 1, 2}, {"ABD", "ABC", 1, 2}, {"A\xFF", "AB", 1, 2},
  };
  for (const Case& c : cases) {
    const std::string a = rawKey(c.a), b = rawKey(c.b);
    EXPECT_EQ(key_compare(ptr(a), ptr(b)), c.compare) << c.a << " vs " << c.b;
    EXPECT_EQ(key_prefix_compare(ptr(a), ptr(b)), c.prefix) << c.a << " vs " << c.b;
  }
}

TEST(IndexKey, SentinelsStandBelowAndAboveEveryKey) {
  // The empty key and 255 bytes of 0xFF are the lowest and highest real keys, so the sentinels are
  // tested against both ends.
  for (const std::string& text : {std::string(), std::string("A"), std::string(255, '\xFF')}) {
    const std::string k = rawKey(text);
    EXPECT_EQ(key_compare(keyMin, ptr(k)), -1);
    EXPECT_EQ(key_compare(ptr(k), keyMin), 1);
    EXPECT_EQ(key_compare(keyMax, ptr(k)), 1);
    EXPECT_EQ(key_compare(ptr(k), keyMax), -1);
    EXPECT_EQ(key_prefix_compare(keyMin, ptr(k)), 3);
    EXPECT_EQ(key_prefix_compare(keyMax, ptr(k)), 2);
    EXPECT_EQ(key_prefix_compare(ptr(k), keyMax), 3);
    EXPECT_FALSE(key_equal(ptr(k), keyMin));
    EXPECT_FALSE(key_equal(keyMax, ptr(k)));
  }
  EXPECT_EQ(key_compare(keyMin, keyMax), -1);
  EXPECT_EQ(key_compare(keyMax, keyMin), 1);
  // The sentinels are told by identity: an empty key is a real key.
  EXPECT_EQ(key_compare(empty_key, keyMin), 1);
  EXPECT_TRUE(key_equal(keyMin, keyMin));
}

TEST(IndexKey, MakeKeyParsesEachTypeOrFailsWithTheParsersError) {
  struct Case {
    FieldType type;
    std::string value;
    ValueError error;
    std::string hexKey;
  };
  const std::vector<Case> cases = {
      {type_int64, "-1", value_ok, "7F FF FF FF FF FF FF FF"},
      {type_int64, "258", value_ok, "80 00 00 00 00 00 01 02"},
      {type_int64, "12x", value_bad_number, ""},
      {type_int64, "0042", value_bad_number, ""},
      {type_double, "0.0", value_ok, "80 00 00 00 00 00 00 00"},
      {type_double, "1.5", value_ok, "BF F8 00 00 00 00 00 00"},
      {type_double, "abc", value_bad_number, ""},
      {type_date, "01.02.2003", value_ok, "07 D3 02 01"},
      {type_date, "1.2.2003", value_bad_date, ""},
      {type_time, "07:05:09", value_ok, "07 05 09"},
      {type_time, "07:05", value_ok, "07 05 00"},
      {type_time, "7:5", value_bad_time, ""},
      {type_datetime, "01.02.2003 07:05:09", value_ok, "07 D3 02 01 07 05 09"},
      {type_datetime, "01.02.2003", value_bad_datetime, ""},
      {type_text, "ab", value_ok, "41 42"},
      {type_text, "", value_ok, ""},
  };
  for (const Case& c : cases) {
    key_buffer k;
    // The buffer is first filled with other bytes, so a failure must be seen to reset the length
    // to 0 rather than leave old contents behind.
    k.assign(ConstString("leftover"));
    EXPECT_EQ(makeKey(c.type, c.value, k), c.error) << c.value;
    EXPECT_EQ(hex(keyOf(k)), c.hexKey) << c.value;
    if (c.error != value_ok) {
      EXPECT_EQ(k.length(), 0u) << c.value;
    }
  }
  key_buffer k;
  // 400 bytes are cut to 250 and folded, as textKey does for whole values.
  EXPECT_EQ(makeKey(type_text, std::string(400, 'z'), k), value_ok);
  EXPECT_EQ(keyOf(k), rawKey(std::string(250, 'Z')));
  EXPECT_EQ(valueErrorText(value_bad_number), "неверный формат числа");
}

TEST(IndexKey, KeyTextPrintsTheValueOfEachType) {
  struct Case {
    FieldType type;
    std::string value, text;
  };
  const std::vector<Case> cases = {
      {type_int64, "0", "0"},
      {type_int64, "-1", "-1"},
      {type_int64, "42", "42"},
      {type_int64, "9223372036854775807", "9223372036854775807"},
      {type_int64, "-9223372036854775808", "-9223372036854775808"},
      {type_double, "1250.", "1.2500000000000E+003"},
      {type_double, "0.0", "0.0000000000000E+000"},
      {type_double, "-2.5", "-2.5000000000000E+000"},
      {type_double, "0.5", "5.0000000000000E-001"},
      {type_date, "01.02.2003", "01.02.2003"},
      {type_time, "07:05:09", "07:05:09"},
      {type_time, "23:59", "23:59:00"},
      {type_datetime, "31.12.1999 23:59:58", "31.12.1999 23:59:58"},
      {type_text, "abc Ёж", codepage::utf8ToCp1251("ABC ЕЖ")},
  };
  for (const Case& c : cases) {
    // Text cases are converted to CP1251 first, because keys hold folded CP1251 bytes.
    const std::string value = c.type == type_text ? codepage::utf8ToCp1251(c.value) : c.value;
    key_buffer k;
    ASSERT_EQ(makeKey(c.type, value, k), value_ok) << c.value;
    EXPECT_EQ(keyText(k.key(), c.type), c.text) << c.value;
    // Printing and parsing again gives the same key.
    key_buffer again;
    // Parsing the printed text must give the same bytes again. For example, 1250. prints as
    // 1.2500000000000E+003, and that text must parse back to the same key.
    ASSERT_EQ(makeKey(c.type, keyText(k.key(), c.type), again), value_ok) << c.value;
    EXPECT_EQ(keyOf(again), keyOf(k)) << c.value;
  }
  // A key that does not fit its type is printed as its bytes.
  const std::string odd = rawKey("xyz");
  // "xyz" has length 3, not 8, so keyText prints the bytes themselves.
  EXPECT_EQ(keyText(ptr(odd), type_int64), "xyz");
}

}  // namespace
