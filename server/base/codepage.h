// Conversions between UTF-8 (the source files and the Linux console) and the
// two Cyrillic single-byte code pages of the system: CP866, in which the
// server stores and sends its own texts, and CP1251, the workbench's code page
// and the storage engine's internal messages. A character the target code
// page cannot hold becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

std::string utf8ToCp866(std::string_view utf8);
std::string utf8ToCp1251(std::string_view utf8);
std::string cp866ToUtf8(std::string_view bytes);
std::string cp1251ToUtf8(std::string_view bytes);

// Re-encodes a CP1251 text as CP866 (bytes without a counterpart become '?').
std::string cp1251ToCp866(std::string_view bytes);

}  // namespace codepage
