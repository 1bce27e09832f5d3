// Select answers and error texts of answers.
#include "client/answer_text.h"

#include "base/codepage.h"

namespace vorl {

// Skips leading spaces, tabs, CR and LF, then compares the next six bytes with "select" after
// folding A-Z to lower case. The word must end there or be followed by a byte that is not a
// letter, digit, underscore or hyphen, so "SELECT\r\n" and "select(" pass while "selected" and
// "select_x" fail.
bool isSelectStatement(std::string_view statement) {
  size_t i = 0;
  while (i < statement.size() && (statement[i] == ' ' || statement[i] == '\t' || statement[i] == '\r' ||
                                  statement[i] == '\n')) {
    ++i;
  }
  std::string_view word = statement.substr(i, 6);
  if (word.size() != 6) return false;
  static constexpr std::string_view kSelect = "select";
  for (size_t k = 0; k < 6; ++k) {
    char c = word[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSelect[k]) return false;
  }
  if (statement.size() == i + 6) return true;
  char after = statement[i + 6];
  return !((after >= 'a' && after <= 'z') || (after >= 'A' && after <= 'Z') || (after >= '0' && after <= '9') ||
           after == '_' || after == '-');
}

// The count is read into 64 bits, at most 11 digits, so it cannot overflow; a longer count fails
// because "\r\n" is not found. `numbers` is only cleared once the shape checks pass, so a false
// return leaves it unchanged.
bool decodeSelectAnswer(std::string_view answer, std::vector<uint32_t>& numbers) {
  if (answer.substr(0, 4) != "OK\r\n") return false;
  size_t i = 4;
  uint64_t count = 0;
  size_t digits = 0;
  while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && digits < 11) {
    count = count * 10 + static_cast<uint64_t>(answer[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || answer.substr(i, 2) != "\r\n") return false;
  i += 2;
  // For "OK\r\n2\r\n" the count is 2, so exactly 8 bytes must follow; one byte more or less
  // rejects the answer.
  if (answer.size() - i != count * 4) return false;
  numbers.clear();
  numbers.reserve(count);
  for (; i < answer.size(); i += 4) {
    uint32_t n = 0;
    // The byte at the highest offset is shifted in first, so the first byte ends up least
    // significant: 01 00 00 00 gives 1.
    for (int b = 3; b >= 0; --b) n = (n << 8) | static_cast<unsigned char>(answer[i + b]);
    numbers.push_back(n);
  }
  return true;
}

// If the answer starts with ERROR\r\n, the error text starts at offset 7. Otherwise the last
// "\r\nERROR\r\n" is found and `at` is moved past its CR LF. Everything up to and including
// ERROR\r\n is kept byte for byte, and an answer with no error is returned unchanged.
std::string displayText(std::string_view answer) {
  static constexpr std::string_view kError = "ERROR\r\n";
  size_t at;
  if (answer.substr(0, kError.size()) == kError) {
    at = 0;
  } else {
    at = answer.rfind("\r\nERROR\r\n");
    if (at == std::string_view::npos) return std::string(answer);
    at += 2;
  }
  size_t textStart = at + kError.size();
  return std::string(answer.substr(0, textStart)) + codepage::cp866ToUtf8(answer.substr(textStart));
}

}  // namespace vorl
