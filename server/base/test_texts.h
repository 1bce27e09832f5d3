// Texts the tests of every layer build and compare: quoted values, the CP866
// text of a UTF-8 message, and the positioned error text of the scanner.
#pragma once

#include <string>
#include <string_view>

#include "base/codepage.h"

namespace test_texts {

// '#', the decimal byte length, '#', the bytes, '#'.
inline std::string quotedValue(std::string_view bytes) {
  return "#" + std::to_string(bytes.size()) + "#" + std::string(bytes) + "#";
}

// The CP866 bytes of a UTF-8 text, as answers carry them.
inline std::string oem(std::string_view utf8) { return codepage::utf8ToCp866(utf8); }

// "Ошибка в строке L столбце C: " + the message, in CP866.
inline std::string positioned(int line, int column, std::string_view messageUtf8) {
  return oem("Ошибка в строке " + std::to_string(line) + " столбце " + std::to_string(column) +
             ": " + std::string(messageUtf8));
}

}  // namespace test_texts
