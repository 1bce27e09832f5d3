/*
 * Implements the scanner: load steps to the next byte and keeps the line and column, next skips
 * blanks and classifies one token, and the readers for names, numbers and quoted values leave ch
 * on the first byte after their token. Since every token is read ahead, an error's position is
 * that of the byte following the current token, or of the last byte once the text has ended.
 * readLine takes raw lines before tokenising begins, and the expect helpers check the current
 * token, report through positionedError in CP866, then advance.
 */
#include "lang/scanner.h"

#include "base/texts.h"

namespace {

// The parameters are signed char, so bytes from 0x80 up are negative and never count as digits or
// letters; a CP866 letter therefore gets the invalid-character error.
bool isDigit(signed char c) { return c >= '0' && c <= '9'; }
bool isLetter(signed char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// The first byte is loaded at once, giving it column 1; an empty text leaves ch at 0 and the
// column at 0.
Scanner::Scanner(ConstString text) : current(text.data()), finish(text.data() + text.size()) {
  load();
}

// The line advances only when the previous byte was a line feed, so a line feed belongs to the
// line it ends. At the end of the text ch becomes 0 and the position stays on the last byte; a NUL
// byte in the text also sets ch to 0 and is taken as the end.
void Scanner::load() {
  if (current == finish) {
    ch = 0;
    return;
  }
  if (ch == '\n') {
    ++line;
    column = 1;
  } else {
    ++column;
  }
  ch = static_cast<signed char>(*current++);
}

// Only space, CR and LF are blanks, so a tab falls to the default case. Two-byte operators load
// their second byte and return, one-byte punctuation breaks to the shared load below, and names,
// numbers and quoted values return at once because their readers already stand past them.
void Scanner::next() {
  while (ch == ' ' || ch == '\r' || ch == '\n') load();
  if (isLetter(ch)) {
    readName();
    token = token_name;
    return;
  }
  if (isDigit(ch)) {
    readNumber();
    token = token_number;
    return;
  }
  switch (ch) {
    case '#': readQuoted(); token = token_string; return;
    case '{': token = token_lbrace; break;
    case '}': token = token_rbrace; break;
    case ';': token = token_semicolon; break;
    case ':': token = token_colon; break;
    case '.': token = token_dot; break;
    case ',': token = token_comma; break;
    case '(': token = token_lparen; break;
    case ')': token = token_rparen; break;
    case '*': token = token_star; break;
    case '=': token = token_eq; break;
    case '<':
      load();
      if (ch == '=') {
        load();
        token = token_le;
      } else if (ch == '>') {
        load();
        token = token_ne;
      } else {
        token = token_lt;
      }
      return;
    case '>':
      load();
      if (ch == '=') {
        load();
        token = token_ge;
      } else {
        token = token_gt;
      }
      return;
    case 0: token = token_end; return;
    default: positionedError(texts::oem(texts::kBadCharacter));
  }
  load();
}

void Scanner::readName() {
  size_t length = 0;
  while (isLetter(ch) || isDigit(ch)) {
    // name holds 31 characters and a terminator; the error is raised on the 32nd character, at
    // that character's column.
    if (length == sizeof(name) - 1) positionedError(texts::oem(texts::kNameTooLong));
    name[length++] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    load();
  }
  name[length] = 0;
}

void Scanner::readNumber() {
  number = 0;
  while (isDigit(ch)) {
    uint32_t d = static_cast<uint32_t>(ch - '0');
    // Tests number * 10 + d > 4294967295 without overflow: with number 429496729, d 5 gives
    // 4294967290 / 10 = 429496729, not less, so 4294967295 is accepted, while d 6 gives 429496728
    // and fails.
    if ((4294967295u - d) / 10 < number) positionedError(texts::oem(texts::kNumberTooBig));
    number = number * 10 + d;
    load();
  }
}

void Scanner::readQuoted() {
  load();  // the first '#'
  if (!isDigit(ch)) positionedError(texts::oem(texts::kExpectNumber));
  readNumber();
  if (ch != '#') positionedError(texts::oem(texts::kExpectHash1));
  // current points just past the second '#', so finish - current is the count of bytes left:
  // "#5#ab#" leaves 3 and fails at column 3.
  if (static_cast<size_t>(finish - current) < number)
    positionedError(texts::oem(texts::kStringTooLong));
  // The value's bytes are skipped whole: they count neither lines nor columns
  // (`ch` is still the second '#', so loading advances the column by one).
  string = ConstString(current, number);
  current += number;
  load();
  if (ch != '#') positionedError(texts::oem(texts::kExpectHash2));
  load();  // the third '#'
}

ConstString Scanner::readLine() {
  if (ch == 0) return ConstString();
  // ch was read from the byte just before current, so the line starts at current - 1.
  const char* begin = current - 1;
  size_t length = 0;
  while (ch != 0) {
    bool lineFeed = ch == '\n';
    ++length;
    load();
    if (lineFeed) break;
  }
  return ConstString(begin, length);
}

std::string Scanner::tokenName(TokenKind kind) {
  switch (kind) {
    case token_lbrace: return "'{'";
    case token_rbrace: return "'}'";
    case token_semicolon: return "';'";
    case token_colon: return "':'";
    case token_dot: return "'.'";
    case token_lparen: return "'('";
    case token_rparen: return "')'";
    case token_eq: return "'='";
    case token_le: return "'<='";
    case token_ne: return "'<>'";
    case token_lt: return "'<'";
    case token_ge: return "'>='";
    case token_gt: return "'>'";
    case token_comma: return "','";
    case token_star: return "'*'";
    case token_end: return texts::oem(texts::kTokenEnd);
    case token_string: return texts::oem(texts::kTokenString);
    case token_name: return texts::oem(texts::kTokenName);
    case token_number: return texts::oem(texts::kTokenNumber);
    case token_none: return "";
  }
  return "";
}

std::string Scanner::gotText() const {
  return token == token_name ? std::string(nameView()) : tokenName(token);
}

void Scanner::positionedError(std::string_view message) const {
  std::string text = texts::oem(texts::kErrorAtLine);
  appendDecimal(text, static_cast<uint32_t>(line));
  text += texts::oem(texts::kErrorColumn);
  appendDecimal(text, static_cast<uint32_t>(column));
  text += ": ";
  text += message;
  throw PositionedError(std::move(text));
}

void Scanner::expectKeyword(std::string_view word) {
  if (!isKeyword(word)) {
    positionedError(texts::oem(texts::kExpect) + std::string(word) + texts::oem(texts::kGot) +
                    gotText());
  }
  next();
}

void Scanner::expectToken(TokenKind kind) {
  if (token != kind) {
    positionedError(texts::oem(texts::kExpect) + tokenName(kind) + texts::oem(texts::kGot) +
                    gotText());
  }
  next();
}

std::string Scanner::expectName(std::string_view whatUtf8) {
  if (token != token_name) {
    positionedError(texts::oem(texts::kExpectName) + texts::oem(whatUtf8) +
                    texts::oem(texts::kGot) + gotText());
  }
  // Copied before next() overwrites the name buffer with the following token.
  std::string result(nameView());
  next();
  return result;
}

ConstString Scanner::expectString() {
  if (token != token_string) positionedError(texts::oem(texts::kExpectString) + gotText());
  // Saved before next() can replace string with a later quoted value; the saved view still points
  // into the request text.
  ConstString result = string;
  next();
  return result;
}
