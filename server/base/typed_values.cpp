// Typed values: the parsers of the typed text forms, the file-value check,
// the type test of a value, and the key texts of parsed values.
#include "base/typed_values.h"

#include <cmath>
#include <limits>

#include "base/texts.h"

namespace {

constexpr std::string_view kTypeWords[] = {"text", "binary", "int64",    "double",
                                           "date", "time",   "datetime", "file"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
int digitOf(char c) { return c - '0'; }

// The decimal number written by the digits bytes[from, from + count).
unsigned decimalAt(ConstString bytes, size_t from, size_t count) {
  unsigned value = 0;
  for (size_t i = from; i < from + count; ++i) value = value * 10 + static_cast<unsigned>(digitOf(bytes[i]));
  return value;
}

// Appends `value` in decimal, zero-padded to at least `width` digits.
void appendPadded(std::string& out, unsigned value, size_t width) {
  std::string digits = decimal(value);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string_view fieldTypeWord(FieldType type) { return kTypeWords[type]; }

std::optional<FieldType> fieldTypeFromWord(std::string_view word) {
  for (size_t i = 0; i < std::size(kTypeWords); ++i) {
    if (kTypeWords[i] == word) return static_cast<FieldType>(i);
  }
  return std::nullopt;
}

std::string_view valueErrorText(ValueError error) {
  switch (error) {
    case value_ok: return {};
    case value_bad_number: return texts::kBadNumber;
    case value_number_too_large: return texts::kNumberModulusTooLarge;
    case value_too_many_digits: return texts::kTooManyMantissaDigits;
    case value_exponent_too_large: return texts::kExponentTooLarge;
    case value_bad_date: return texts::kBadDate;
    case value_bad_time: return texts::kBadTime;
    case value_bad_datetime: return texts::kBadDateTime;
  }
  return {};
}

// 0, or an optional minus followed by digits without leading zeros; the whole
// signed 64-bit range. The value is built negative for negative numbers so
// that the smallest value needs no special case.
ValueError parseInt64(ConstString bytes, int64_t& out) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  if (bytes.empty()) return value_bad_number;
  if (bytes == "0") {
    out = 0;
    return value_ok;
  }
  bool negative = bytes[0] == '-';
  size_t i = negative ? 1 : 0;
  if (i >= bytes.size() || bytes[i] < '1' || bytes[i] > '9') return value_bad_number;
  int64_t value = negative ? -digitOf(bytes[i]) : digitOf(bytes[i]);
  for (++i; i < bytes.size(); ++i) {
    if (!isDigit(bytes[i])) return value_bad_number;
    int d = digitOf(bytes[i]);
    if (negative) {
      if (value < (kMin + d) / 10) return value_number_too_large;
      value = value * 10 - d;
    } else {
      if (value > (kMax - d) / 10) return value_number_too_large;
      value = value * 10 + d;
    }
  }
  out = value;
  return value_ok;
}

// [sign] integer-part '.' [fraction] [('e'|'E') [sign] digits]. The integer
// part is a lone 0 or starts with 1-9. All mantissa digits feed one integer
// that may not grow past 10^16 before a further digit is taken; the value is
// mantissa * sign / 10^fraction-digits * 10^exponent in extended precision,
// rounded to a double at the end. A value too large for a double is refused
// with the exponent message, as no double can hold it.
ValueError parseDouble(ConstString bytes, double& out) {
  constexpr uint64_t kMantissaLimit = 10000000000000000ull;  // 10^16
  const size_t n = bytes.size();
  size_t i = 0;
  // -1 past the end, so an embedded zero byte is an ordinary (bad) byte.
  auto at = [&](size_t k) { return k < n ? static_cast<unsigned char>(bytes[k]) : -1; };
  auto digitAt = [&](size_t k) { return at(k) >= '0' && at(k) <= '9'; };

  long double sign = 1;
  if (at(i) == '+' || at(i) == '-') {
    if (at(i) == '-') sign = -1;
    ++i;
  }
  uint64_t mantissa = 0;
  if (at(i) == '0') {
    ++i;
  } else {
    if (!(at(i) >= '1' && at(i) <= '9')) return value_bad_number;
    while (digitAt(i)) {
      if (mantissa > kMantissaLimit) return value_too_many_digits;
      mantissa = mantissa * 10 + static_cast<uint64_t>(at(i) - '0');
      ++i;
    }
  }
  if (at(i) != '.') return value_bad_number;
  ++i;
  long double divisor = 1;
  while (digitAt(i)) {
    if (mantissa > kMantissaLimit) return value_too_many_digits;
    mantissa = mantissa * 10 + static_cast<uint64_t>(at(i) - '0');
    divisor *= 10;
    ++i;
  }
  long double value = static_cast<long double>(mantissa) * sign / divisor;
  if (at(i) == 'e' || at(i) == 'E') {
    ++i;
    int exponentSign = 1;
    if (at(i) == '+' || at(i) == '-') {
      if (at(i) == '-') exponentSign = -1;
      ++i;
    }
    if (!digitAt(i)) return value_bad_number;
    int exponent = 0;
    while (digitAt(i)) {
      exponent = exponent * 10 + (at(i) - '0');
      if (exponent > 300) return value_exponent_too_large;
      ++i;
    }
    value *= std::pow(10.0L, static_cast<long double>(exponentSign * exponent));
  }
  if (i != n) return value_bad_number;
  double rounded = static_cast<double>(value);
  if (!std::isfinite(rounded)) return value_exponent_too_large;
  out = rounded;
  return value_ok;
}

ValueError parseDate(ConstString bytes, ParsedDate& out) {
  if (bytes.size() != 10) return value_bad_date;
  for (size_t i = 0; i < 10; ++i) {
    bool ok = (i == 2 || i == 5) ? bytes[i] == '.' : isDigit(bytes[i]);
    if (!ok) return value_bad_date;
  }
  out.day = static_cast<uint8_t>(decimalAt(bytes, 0, 2));
  out.month = static_cast<uint8_t>(decimalAt(bytes, 3, 2));
  out.year = static_cast<uint16_t>(decimalAt(bytes, 6, 4));
  return value_ok;
}

ValueError parseTime(ConstString bytes, ParsedTime& out) {
  if (bytes.size() != 5 && bytes.size() != 8) return value_bad_time;
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool ok = (i == 2 || i == 5) ? bytes[i] == ':' : isDigit(bytes[i]);
    if (!ok) return value_bad_time;
  }
  out.hour = static_cast<uint8_t>(decimalAt(bytes, 0, 2));
  out.minute = static_cast<uint8_t>(decimalAt(bytes, 3, 2));
  out.second = bytes.size() == 8 ? static_cast<uint8_t>(decimalAt(bytes, 6, 2)) : 0;
  return value_ok;
}

ValueError parseDateTime(ConstString bytes, ParsedDateTime& out) {
  if (bytes.size() < 11 || bytes[10] != ' ') return value_bad_datetime;
  if (ValueError e = parseDate(bytes.substr(0, 10), out.date); e != value_ok) return e;
  return parseTime(bytes.substr(11), out.time);
}

bool isValidFileValue(ConstString bytes) {
  constexpr std::string_view kPathHeader = "File-Path: ";
  size_t pos = 0;
  for (;;) {
    size_t end = bytes.find("\r\n", pos);
    if (end == ConstString::npos) return false;
    ConstString line = bytes.substr(pos, end - pos);
    if (line.empty()) return false;
    if (line.starts_with(kPathHeader)) {
      ConstString path = line.substr(kPathHeader.size());
      if (path.empty() || path.find_first_of("?/") != ConstString::npos) return false;
      return bytes.substr(end + 2, 2) == "\r\n";
    }
    pos = end + 2;
  }
}

bool valueMatchesType(FieldType type, ConstString bytes) {
  switch (type) {
    case type_text:
    case type_binary: return true;
    case type_int64: {
      int64_t v;
      return parseInt64(bytes, v) == value_ok;
    }
    case type_double: {
      double v;
      return parseDouble(bytes, v) == value_ok;
    }
    case type_date: {
      ParsedDate v;
      return parseDate(bytes, v) == value_ok;
    }
    case type_time: {
      ParsedTime v;
      return parseTime(bytes, v) == value_ok;
    }
    case type_datetime: {
      ParsedDateTime v;
      return parseDateTime(bytes, v) == value_ok;
    }
    case type_file: return isValidFileValue(bytes);
  }
  return false;
}

std::string int64Text(int64_t value) {
  std::string out;
  if (value < 0) {
    out += '-';
    // The magnitude of the smallest value does not fit an int64.
    appendDecimal(out, 0ull - static_cast<uint64_t>(value));
  } else {
    appendDecimal(out, static_cast<uint64_t>(value));
  }
  return out;
}

std::string doubleText(double value) {
  std::string out;
  if (std::isnan(value)) return "NAN";
  if (value < 0) out += '-';
  if (std::isinf(value)) return out + "INF";

  long double m = std::fabs(static_cast<long double>(value));
  int e = 0;
  if (m != 0) {
    e = static_cast<int>(std::log(m) * 0.43429448190325178672L);
    m /= std::pow(10.0L, static_cast<long double>(e));
    if (m < 1 && m != 0) {
      m *= 10;
      --e;
    }
    if (m >= 10) {
      m *= 0.1L;
      ++e;
    }
    // The digits are those of the normalised mantissa held as a double, so
    // 123 gives 1.2299999999999 (1.23 has no exact double).
    m = static_cast<double>(m);
  }
  auto takeDigit = [&m] {
    int d = static_cast<int>(m);
    if (d > 9) d = 9;
    m = (m - d) * 10;
    return static_cast<char>('0' + d);
  };
  out += takeDigit();
  out += '.';
  for (int i = 0; i < 13; ++i) out += takeDigit();
  out += 'E';
  out += e < 0 ? '-' : '+';
  appendPadded(out, static_cast<unsigned>(e < 0 ? -e : e), 3);
  return out;
}

std::string dateText(const ParsedDate& date) {
  std::string out;
  appendPadded(out, date.day, 2);
  out += '.';
  appendPadded(out, date.month, 2);
  out += '.';
  appendPadded(out, date.year, 4);
  return out;
}

std::string timeText(const ParsedTime& time) {
  std::string out;
  appendPadded(out, time.hour, 2);
  out += ':';
  appendPadded(out, time.minute, 2);
  out += ':';
  appendPadded(out, time.second, 2);
  return out;
}

std::string dateTimeText(const ParsedDateTime& dt) {
  return dateText(dt.date) + ' ' + timeText(dt.time);
}
