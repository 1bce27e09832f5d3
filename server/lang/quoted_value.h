// Writing a quoted value: '#', the decimal byte length, '#', the bytes, '#'.
// It is the only form in which values appear in any text of the system.
#pragma once

#include "base/const_string.h"

inline void appendQuoted(StringBuffer& out, ConstString bytes) {
  out += '#';
  appendDecimal(out, bytes.size());
  out += '#';
  out += bytes;
  out += '#';
}
