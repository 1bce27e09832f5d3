// The tokenizer of the server's structure and document texts.
#include "model/text_tokens.h"

namespace {

bool isNameChar(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

}  // namespace

std::vector<TextToken> TokenizeText(const QString& text, int from) {
  std::vector<TextToken> tokens;
  int i = from;
  const int n = int(text.size());
  while (i < n) {
    const QChar c = text[i];
    if (c.isSpace()) {
      ++i;
    } else if (c == QLatin1Char('#')) {
      int j = i + 1;
      qint64 length = 0;
      while (j < n && text[j].isDigit() && length <= n) length = length * 10 + text[j++].digitValue();
      // The literal is broken when it has no digits, the text ends after them, no '#' follows
      // them, or the closing '#' lies past the end. Tokens found so far are returned. For
      // "#3#abc#", j=2, length=3 and text[6] is '#', so the value is "abc" and i becomes 7.
      if (j == i + 1 || j >= n || text[j] != QLatin1Char('#') || j + 1 + length >= n + 0 ||
          text[int(j + 1 + length)] != QLatin1Char('#')) {
        break;
      }
      tokens.push_back({TextToken::literal, text.mid(j + 1, int(length))});
      i = int(j + 1 + length + 1);
    } else if (isNameChar(c)) {
      int j = i;
      while (j < n && isNameChar(text[j])) ++j;
      tokens.push_back({TextToken::name, text.mid(i, j - i)});
      i = j;
    } else {
      tokens.push_back({TextToken::punct, QString(c)});
      ++i;
    }
  }
  return tokens;
}

std::optional<std::string_view> QuotedValueAt(std::string_view bytes, size_t at) {
  if (at >= bytes.size() || bytes[at] != '#') return std::nullopt;
  size_t pos = at + 1;
  size_t length = 0;
  const size_t digitsStart = pos;
  while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
    length = length * 10 + size_t(bytes[pos] - '0');
    // A length above the buffer size cannot fit; checking each digit also keeps size_t from
    // overflowing.
    if (length > bytes.size()) return std::nullopt;
    ++pos;
  }
  if (pos == digitsStart || pos >= bytes.size() || bytes[pos] != '#') return std::nullopt;
  ++pos;
  // The value needs `length` bytes plus the closing '#' after `pos`.
  if (bytes.size() - pos < length + 1 || bytes[pos + length] != '#') return std::nullopt;
  return bytes.substr(pos, length);
}
