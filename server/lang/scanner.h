// Scanner: cuts a request text into tokens with one token of lookahead and
// keeps the line and column of the character it stands on, so that every
// syntax error can be reported with its position. Quoted values are views
// into the request text, never copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/const_string.h"
#include "lang/errors.h"

enum TokenKind {
  token_lbrace = 1001,
  token_rbrace = 1002,
  token_semicolon = 1003,
  token_colon = 1004,
  token_dot = 1005,
  token_lparen = 1006,
  token_rparen = 1007,
  token_eq = 1008,
  token_le = 1009,
  token_ne = 1010,
  token_lt = 1011,
  token_ge = 1012,
  token_gt = 1013,
  token_comma = 1014,
  token_star = 1015,
  token_end = 1016,
  token_string = 1017,
  token_name = 1018,
  token_number = 1019,
  token_none = 1020,
};

class Scanner {
 public:
  explicit Scanner(ConstString text);
  Scanner(const char* start, size_t length) : Scanner(ConstString(start, length)) {}

  // Reads the next token into `token` (and `name`, `number` or `string`).
  void next();

  // The text from `ch` to the end of its line, line feed included; leaves
  // `ch` on the first character of the following line. Empty at the end.
  ConstString readLine();

  // Display text of a token kind as error messages print it (CP866).
  static std::string tokenName(TokenKind kind);

  // Throws PositionedError("Ошибка в строке L столбце C: " + message);
  // `message` is CP866 bytes.
  [[noreturn]] void positionedError(std::string_view message) const;

  // The checks every command parser uses. Each accepts the current token and
  // moves on to the next one, or fails with its positioned message.
  void expectKeyword(std::string_view word);
  void expectToken(TokenKind kind);
  std::string expectName(std::string_view whatUtf8);  // returns the lower-cased name
  ConstString expectString();

  // True when the current token is a name equal to `word` (lower-case).
  bool isKeyword(std::string_view word) const {
    return token == token_name && nameView() == word;
  }
  std::string_view nameView() const { return std::string_view(name); }

  // What an error message prints for the current token: the name itself, or
  // the display text of its kind.
  std::string gotText() const;

  // Position of `ch` (1-based).
  int32_t lineNumber() const { return line; }
  int32_t columnNumber() const { return column; }

  // State, as the parsers read it.
  const char* current;
  const char* finish;
  signed char ch = 0;
  int32_t line = 1;
  int32_t column = 0;
  char name[32] = {};
  uint32_t number = 0;
  ConstString string;
  TokenKind token = token_none;

 private:
  void load();
  void readName();
  void readNumber();
  void readQuoted();
};
