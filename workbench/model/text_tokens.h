// Splits the server's structure and document texts into tokens: names
// (letters, digits, '_', '-' and '.'), single punctuation characters and
// quoted values "#" length "#" text "#" taken by their length, so that any
// character inside a value (braces, the words field or group, '#') stays in
// the value.
#pragma once

#include <QString>
#include <vector>

struct TextToken {
  enum Kind { name, punct, literal } kind;
  QString text;  // the name, the character, or the value of a literal
};

// Tokens of `text` from `from` on; stops at a broken literal.
std::vector<TextToken> TokenizeText(const QString& text, int from = 0);
