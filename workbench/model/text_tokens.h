// Splits the server's structure and document texts into tokens: names
// (letters, digits, '_', '-' and '.'), single punctuation characters and
// quoted values "#" length "#" text "#" taken by their length, so that any
// character inside a value (braces, the words field or group, '#') stays in
// the value.
#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

struct TextToken {
  enum Kind { name, punct, literal } kind;
  QString text;  // the name, the character, or the value of a literal
};

// Tokens of `text` from `from` on; stops at a broken literal.
std::vector<TextToken> TokenizeText(const QString& text, int from = 0);

// The bytes of the quoted value whose first '#' is at `at` in `bytes` (a view
// into `bytes`); nullopt when no whole quoted value starts there.
std::optional<std::string_view> QuotedValueAt(std::string_view bytes, size_t at);
