/*
 * Checks the typed-value functions through tables of cases. Each case gives an input and the
 * expected ValueError or result, and a loop runs the function and tags any failed expectation with
 * the input. A parsed value is compared only when the expected code is value_ok, since the parsers
 * leave their output unspecified on failure. The last test links parser and printer by printing a
 * parsed value back as its key text.
 */
#include "base/typed_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace std::string_view_literals;

// Digits are read left to right, so the first fault decides the code: the twenty nines overflow at
// the nineteenth digit, before the 'x' is reached. The minimum parses because the value is built
// negative: before the last 8 it is -922337203685477580, equal to (kMin + 8) / 10, so that step is
// allowed.
TEST(TypedValues, Int64FormsAndBounds) {
  struct Case {
    std::string_view text;
    ValueError error;
    int64_t value;
  };
  const Case cases[] = {
      {"0", value_ok, 0},
      {"-1", value_ok, -1},
      {"42", value_ok, 42},
      {"9223372036854775807", value_ok, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", value_ok, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", value_number_too_large, 0},
      {"-9223372036854775809", value_number_too_large, 0},
      {"99999999999999999999x", value_number_too_large, 0},
      {"-0", value_bad_number, 0},
      {"007", value_bad_number, 0},
      {"00", value_bad_number, 0},
      {"+5", value_bad_number, 0},
      {"5 ", value_bad_number, 0},
      {" 5", value_bad_number, 0},
      {"", value_bad_number, 0},
      {"-", value_bad_number, 0},
      {"1e3", value_bad_number, 0},
      {"12\0"sv, value_bad_number, 0},
  };
  for (const Case& c : cases) {
    int64_t value = 0;
    EXPECT_EQ(parseInt64(c.text, value), c.error) << c.text;
    if (c.error == value_ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// The mantissa check allows 18 digits in all. A digit is refused only when the mantissa already
// exceeds 10^16, so 1 and seventeen zeros give 10^17 and pass, while a nineteenth digit fails.
// 100000000.0e300 is 1e308 and fits, but one more zero gives 1e309, which rounds to infinity and
// is refused with the exponent code.
TEST(TypedValues, DoubleFormsAndLimits) {
  struct Case {
    std::string_view text;
    ValueError error;
    double value;
  };
  // The exponent limit applies to its digits whatever its sign, so e-301 fails as e301 does, and
  // e3000 fails once its digits pass 300. The split literal "1.5\0" "7" keeps \07 from being read
  // as one octal escape.
  const Case cases[] = {
      {"0.0", value_ok, 0.0},
      {"1.", value_ok, 1.0},
      {"0.5", value_ok, 0.5},
      {"-2.5", value_ok, -2.5},
      {"+3.25e-10", value_ok, 3.25e-10},
      {"1.5E300", value_ok, 1.5e300},
      {"2.5e+2", value_ok, 250.0},
      {"10000000000000000.0", value_ok, 1e16},  // the mantissa reached 10^16 only before the last digit
      {"100000000.0e300", value_ok, 1e308},
      {"1.0e-300", value_ok, 1e-300},
      {"1", value_bad_number, 0},
      {"1e5", value_bad_number, 0},
      {".5", value_bad_number, 0},
      {"00.1", value_bad_number, 0},
      {"1.5e", value_bad_number, 0},
      {"1.5e+", value_bad_number, 0},
      {"1.5 ", value_bad_number, 0},
      {"", value_bad_number, 0},
      {"-", value_bad_number, 0},
      {"1.5x", value_bad_number, 0},
      {"1.5\0"sv, value_bad_number, 0},  // a zero byte does not end the value
      {"1.5\0" "7"sv, value_bad_number, 0},
      {"1.5e301", value_exponent_too_large, 0},
      {"1.5e-301", value_exponent_too_large, 0},
      {"1.0e3000", value_exponent_too_large, 0},
      // Too large for any double: refused rather than taken as infinity.
      {"1000000000.0e300", value_exponent_too_large, 0},
      {"-1000000000.0e300", value_exponent_too_large, 0},
      {"10000000000000001.0", value_too_many_digits, 0},
      {"123456789012345678.", value_too_many_digits, 0},
      {"1.00000000000000000", value_ok, 1.0},
      {"1.000000000000000000", value_too_many_digits, 0},
  };
  for (const Case& c : cases) {
    double value = -12345;
    EXPECT_EQ(parseDouble(c.text, value), c.error) << c.text;
    if (c.error == value_ok) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
  }
}

// Dates and times are checked by shape only: a fixed length, separators at bytes 2 and 5, and
// digits elsewhere. So 99.99.9999 and 31.02.2021 pass, while 12:30:4 fails on its length of 7.
TEST(TypedValues, DatesTimesAndDateTimes) {
  ParsedDate date;
  EXPECT_EQ(parseDate("01.02.2003", date), value_ok);
  EXPECT_EQ(date, (ParsedDate{1, 2, 2003}));
  EXPECT_EQ(parseDate("99.99.9999", date), value_ok);
  EXPECT_EQ(date, (ParsedDate{99, 99, 9999}));
  EXPECT_EQ(parseDate("31.02.2021", date), value_ok);  // no calendar check
  for (std::string_view bad : {"1.1.2000", "01/01/2000", "01.01.200a", "01.01.20000", "", "01.01.2000 "}) {
    EXPECT_EQ(parseDate(bad, date), value_bad_date) << bad;
  }

  ParsedTime time;
  EXPECT_EQ(parseTime("12:30", time), value_ok);
  EXPECT_EQ(time, (ParsedTime{12, 30, 0}));
  EXPECT_EQ(parseTime("12:30:45", time), value_ok);
  EXPECT_EQ(time, (ParsedTime{12, 30, 45}));
  EXPECT_EQ(parseTime("99:99:99", time), value_ok);
  for (std::string_view bad : {"12:30:4", "1230", "12-30", "12:3a", "12:30-45", "", "12:30:456"}) {
    EXPECT_EQ(parseTime(bad, time), value_bad_time) << bad;
  }

  struct Case {
    std::string_view text;
    ValueError error;
  };
  // A date-time failure carries the code of the part that failed. A short text or a wrong byte 10
  // gives value_bad_datetime, an empty or malformed time after the space gives value_bad_time, and
  // a bad date gives value_bad_date.
  const Case cases[] = {
      {"01.01.2000 12:30", value_ok},     {"01.01.2000 12:30:45", value_ok},
      {"01.01.2000T12:30", value_bad_datetime}, {"01.01.2000", value_bad_datetime},
      {"", value_bad_datetime},           {"01.01.2000 ", value_bad_time},
      {"01.01.2000 1230", value_bad_time}, {"0a.01.2000 12:30", value_bad_date},
  };
  for (const Case& c : cases) {
    ParsedDateTime dt;
    EXPECT_EQ(parseDateTime(c.text, dt), c.error) << c.text;
  }
  ParsedDateTime dt;
  ASSERT_EQ(parseDateTime("07.08.1999 01:02:03", dt), value_ok);
  EXPECT_EQ(dt, (ParsedDateTime{{7, 8, 1999}, {1, 2, 3}}));
}

TEST(TypedValues, FileValues) {
  struct Case {
    std::string_view value;
    bool valid;
  };
  // Lines ending in CR LF are read until one starts exactly with "File-Path: ", and CR LF must
  // follow it at once. So a header after it, an empty line before it, or a missing blank line
  // fails. Only '?' and '/' are refused in the path, which lets the backslashes pass.
  const Case cases[] = {
      {"File-Path: a.txt\r\n\r\ncontent", true},
      {"File-Path: a.txt\r\n\r\n", true},
      {"Content-Type: x\r\nFile-Path: C:\\dir\\a.txt\r\n\r\n\x01\x02", true},
      {"File-Path: a.txt\r\n\r\n\r\nFile-Path: /etc/passwd\r\n", true},  // content is not looked at
      {"File-Path: dir/a.txt\r\n\r\n", false},
      {"File-Path: a?.txt\r\n\r\n", false},
      {"File-Path: \r\n\r\n", false},
      {"File-Path: a.txt\r\nOther: x\r\n\r\n", false},
      {"File-Path: a.txt\r\n", false},
      {"File-Path: a.txt\r\nx", false},
      {"File-Path: a.txt", false},
      {"Other: x\r\n\r\nFile-Path: a.txt\r\n\r\n", false},
      {"\r\nFile-Path: a.txt\r\n\r\n", false},
      {"File-Path:a.txt\r\n\r\n", false},
      {"file-path: a.txt\r\n\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isValidFileValue(c.value), c.valid) << c.value;
    EXPECT_EQ(valueMatchesType(type_file, c.value), c.valid) << c.value;
  }
}

TEST(TypedValues, ValueMatchesTypeDispatch) {
  // The sv suffix keeps the leading zero byte; a view built from a plain literal would stop at it
  // and be empty.
  const std::string_view anyBytes = "\0\r\n#\xff\x80 x"sv;
  struct Case {
    FieldType type;
    std::string_view value;
    bool matches;
  };
  const Case cases[] = {
      {type_text, "", true},          {type_text, anyBytes, true},
      {type_binary, "", true},        {type_binary, anyBytes, true},
      {type_int64, "-12", true},      {type_int64, "", false},
      {type_double, "1.5", true},     {type_double, "1", false},
      {type_date, "01.01.2000", true}, {type_date, "01.01.2000 12:30", false},
      {type_time, "12:30", true},     {type_time, "01.01.2000", false},
      {type_datetime, "01.01.2000 12:30", true}, {type_datetime, "12:30", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valueMatchesType(c.type, c.value), c.matches) << fieldTypeWord(c.type) << " " << c.value;
  }
}

// Lookup compares exactly against the eight words, so an upper-case word finds nothing.
TEST(TypedValues, TypeWords) {
  for (std::string_view word : {"text", "binary", "int64", "double", "date", "time", "datetime", "file"}) {
    std::optional<FieldType> type = fieldTypeFromWord(word);
    ASSERT_TRUE(type) << word;
    EXPECT_EQ(fieldTypeWord(*type), word);
  }
  EXPECT_FALSE(fieldTypeFromWord("string"));
  EXPECT_FALSE(fieldTypeFromWord("TEXT"));  // the scanner lower-cases names before they get here
}

// The minimum's magnitude is printed through unsigned negation, since it has no positive int64
// form.
TEST(TypedValues, KeyTexts) {
  EXPECT_EQ(int64Text(0), "0");
  EXPECT_EQ(int64Text(-1), "-1");
  EXPECT_EQ(int64Text(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(int64Text(std::numeric_limits<int64_t>::min()), "-9223372036854775808");

  struct Case {
    double value;
    std::string_view text;
  };
  // Negative zero prints without a sign because -0.0 < 0 is false. The exponent is the truncated
  // log10, then corrected: for 0.5 the log10 is -0.30, which truncates to 0, so m = 0.5 is
  // multiplied by 10 and e becomes -1, giving 5.0000000000000E-001.
  const Case cases[] = {
      {0.0, "0.0000000000000E+000"},
      {-0.0, "0.0000000000000E+000"},
      {123.0, "1.2299999999999E+002"},  // truncated digits, no rounding
      {1250.0, "1.2500000000000E+003"},
      {1000.0, "1.0000000000000E+003"},
      {1.0, "1.0000000000000E+000"},
      {-2.5, "-2.5000000000000E+000"},
      {0.5, "5.0000000000000E-001"},
      {0.1, "1.0000000000000E-001"},
      {9.75, "9.7500000000000E+000"},
      {1.5e300, "1.5000000000000E+300"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(doubleText(c.value), c.text) << c.value;
  // The smallest positive double has a three-digit negative exponent.
  EXPECT_TRUE(doubleText(std::numeric_limits<double>::denorm_min()).ends_with("E-324"));

  // Each field is zero-padded to its width with no range check, so year 999 prints as 0999 and an
  // all-zero date as 00.00.0000.
  EXPECT_EQ(dateText({1, 2, 2003}), "01.02.2003");
  EXPECT_EQ(dateText({0, 0, 0}), "00.00.0000");
  EXPECT_EQ(timeText({7, 5, 9}), "07:05:09");
  EXPECT_EQ(dateTimeText({{31, 12, 999}, {23, 59, 0}}), "31.12.0999 23:59:00");
}

// The hh:mm form parses with second 0, so its key text always ends in :00.
TEST(TypedValues, ParsedValuesPrintBack) {
  ParsedDateTime dt;
  ASSERT_EQ(parseDateTime("05.06.2007 08:09", dt), value_ok);
  EXPECT_EQ(dateTimeText(dt), "05.06.2007 08:09:00");
  int64_t i;
  ASSERT_EQ(parseInt64("-9223372036854775808", i), value_ok);
  EXPECT_EQ(int64Text(i), "-9223372036854775808");
}

}  // namespace
