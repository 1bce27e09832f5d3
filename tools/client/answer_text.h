// Reading answers for people: the document numbers of a select answer, and
// the error text of a failed request, which the server sends in CP866.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorl {

// True when `statement` starts (after blanks and line ends) with the word
// select, in any letter case.
bool isSelectStatement(std::string_view statement);

// Decodes "OK\r\n" + count + "\r\n" followed by exactly count unsigned 32-bit
// little-endian numbers. False when the answer has another shape.
[[nodiscard]] bool decodeSelectAnswer(std::string_view answer, std::vector<uint32_t>& numbers);

// The answer with its error text (everything after the last "ERROR\r\n"
// that starts a line) converted from CP866 to UTF-8; other bytes unchanged.
std::string displayText(std::string_view answer);

}  // namespace vorl
