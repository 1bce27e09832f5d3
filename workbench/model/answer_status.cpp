// Whether a server answer (bytes or text) reports success or an error.
#include "model/answer_status.h"

namespace answer {
namespace {

constexpr std::string_view kError = "ERROR\r\n";
// The request client's own answers for a failed exchange begin this way.
constexpr std::string_view kTransportError = "ERROR: ";
constexpr std::string_view kAddBlock = "OK\r\ndocument ";

template <typename View>
bool startsAt(const View& text, size_t pos, std::string_view word) {
  if (text.size() < pos + word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (text[pos + i] != word[i]) return false;
  }
  return true;
}

template <typename View>
bool isDigit(const View& text, size_t pos) {
  return pos < size_t(text.size()) && text[pos] >= '0' && text[pos] <= '9';
}

// Skips the leading "OK\r\ndocument N\r\n" blocks; returns where they end
// and, with `count`, how many there were.
template <typename View>
size_t afterAddBlocks(const View& text, size_t* count = nullptr) {
  size_t pos = 0;
  while (startsAt(text, pos, kAddBlock)) {
    size_t p = pos + kAddBlock.size();
    if (!isDigit(text, p)) break;
    while (isDigit(text, p)) ++p;
    if (!startsAt(text, p, "\r\n")) break;
    pos = p + 2;
    if (count != nullptr) ++*count;
  }
  return pos;
}

template <typename View>
bool failedIn(const View& text) {
  if (startsAt(text, 0, kError) || startsAt(text, 0, kTransportError)) return true;
  const size_t pos = afterAddBlocks(text);
  return pos > 0 && startsAt(text, pos, kError);
}

// Element access for QString that compares with char.
struct QStringView16 {
  const QString& s;
  size_t size() const { return size_t(s.size()); }
  char16_t operator[](size_t i) const { return s[qsizetype(i)].unicode(); }
};

}  // namespace

bool failed(std::string_view text) { return failedIn(text); }

size_t addBlocks(std::string_view text) {
  size_t count = 0;
  afterAddBlocks(text, &count);
  return count;
}
bool failed(const QString& text) { return failedIn(QStringView16{text}); }

bool ok(std::string_view text) { return startsAt(text, 0, "OK\r\n") && !failed(text); }
bool ok(const QString& text) {
  return startsAt(QStringView16{text}, 0, "OK\r\n") && !failed(text);
}

}  // namespace answer
