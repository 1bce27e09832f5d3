// The server's two string types: ConstString, a read-only view (pointer and
// length) into bytes owned elsewhere, and StringBuffer, a growable byte buffer.
// Both hold raw bytes; nothing here assumes an encoding or a terminating zero.
#pragma once

#include <string>
#include <string_view>

using ConstString = std::string_view;
using StringBuffer = std::string;

// Appends the decimal form of an unsigned value (no leading zeros).
inline void appendDecimal(StringBuffer& out, unsigned long long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

inline std::string decimal(unsigned long long value) {
  std::string s;
  appendDecimal(s, value);
  return s;
}
