/*
 * Tests the scanner through its public state: token kinds, lower-cased names, numbers, quoted
 * values as views into the text, readLine, the expect helpers and the exact text of each
 * positioned error. Throughout, a position is that of the byte after the token just read, or of
 * the last byte once the text has ended. Expected texts are built with positioned, so line, column
 * and message are compared together.
 */
#include "lang/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_texts.h"
#include "base/texts.h"

namespace {

using test_texts::positioned;

using std::string;

// Runs `next` until the end of the text and returns the error text, or ""
// when the whole text scans.
string scanError(const string& text) {
  // The guard stops a scanner that never reaches token_end; such a scanner yields "no end".
  Scanner s(text);
  try {
    for (int guard = 0; guard < 1000; ++guard) {
      s.next();
      if (s.token == token_end) return "";
    }
  } catch (const PositionedError& e) {
    return e.text();
  }
  return "no end";
}

std::vector<int> kinds(const string& text) {
  Scanner s(text);
  std::vector<int> out;
  // A do-while, so the closing token_end is recorded as well.
  do {
    s.next();
    out.push_back(s.token);
  } while (s.token != token_end);
  return out;
}

TEST(ScannerTest, PunctuationAndOperators) {
  EXPECT_EQ(kinds("{}; : .()=,*"),
            (std::vector<int>{token_lbrace, token_rbrace, token_semicolon, token_colon, token_dot,
                              token_lparen, token_rparen, token_eq, token_comma, token_star,
                              token_end}));
  EXPECT_EQ(kinds("<= <> < >= >"),
            (std::vector<int>{token_le, token_ne, token_lt, token_ge, token_gt, token_end}));
  // Pairs are single tokens only when written together.
  EXPECT_EQ(kinds("< = > = <>= <<"), (std::vector<int>{token_lt, token_eq, token_gt, token_eq,
                                                       token_ne, token_eq, token_lt, token_lt,
                                                       token_end}));
  // No blank is needed around an operator, because a name ends at the first byte that is neither a
  // letter nor a digit.
  EXPECT_EQ(kinds("a<b"), (std::vector<int>{token_name, token_lt, token_name, token_end}));
  EXPECT_EQ(kinds(">"), (std::vector<int>{token_gt, token_end}));
  EXPECT_EQ(kinds(""), (std::vector<int>{token_end}));
  EXPECT_EQ(kinds(" \r\n \n"), (std::vector<int>{token_end}));
}

TEST(ScannerTest, NamesAreLowerCasedAndBounded) {
  Scanner s("CREATE Table Abc_1 _x9 z");
  std::vector<string> names;
  for (s.next(); s.token == token_name; s.next()) names.push_back(string(s.nameView()));
  EXPECT_EQ(names, (std::vector<string>{"create", "table", "abc_1", "_x9", "z"}));
  EXPECT_EQ(s.token, token_end);

  // 31 characters is the longest name the buffer takes, and the ';' right after it still scans.
  const string longest = string(31, 'N') + ";";
  Scanner ok(longest);
  ok.next();
  EXPECT_EQ(ok.nameView(), string(31, 'n'));
  ok.next();
  EXPECT_EQ(ok.token, token_semicolon);

  // A name ends at the first character that cannot continue it.
  Scanner digitsAfter("a1b2-");
  digitsAfter.next();
  EXPECT_EQ(digitsAfter.nameView(), "a1b2");
  // Column 5 is the '-', where ch stands after the name; it is only examined by the next call to
  // next().
  EXPECT_EQ(digitsAfter.columnNumber(), 5);
}

TEST(ScannerTest, Numbers) {
  // Leading zeros are allowed, 4294967295 is the largest value, and "12ab" splits into a number
  // and a name with no blank between them.
  Scanner s("0 007 4294967295 12ab");
  std::vector<uint32_t> values;
  for (s.next(); s.token == token_number; s.next()) values.push_back(s.number);
  EXPECT_EQ(values, (std::vector<uint32_t>{0, 7, 4294967295u, 12}));
  EXPECT_EQ(s.token, token_name);  // "ab" follows the number directly
  EXPECT_EQ(s.nameView(), "ab");
}

TEST(ScannerTest, QuotedValuesAreViewsOfArbitraryBytes) {
  struct Case {
    string text;
    string value;
  };
  // The fourth case is built with an explicit length of 10 because of its NUL byte; "#02#" shows
  // that the length may have leading zeros.
  const Case cases[] = {
      {"#0##", ""},
      {"#3#a#b#", "a#b"},
      {"#4#none#", "none"},
      {string("#6#\0\r\n#\xff\x80#", 10), string("\0\r\n#\xff\x80", 6)},
      {"#02#ab#", "ab"},
  };
  for (const Case& c : cases) {
    Scanner s(c.text);
    s.next();
    ASSERT_EQ(s.token, token_string) << c.text;
    EXPECT_EQ(s.string, c.value) << c.text;
    EXPECT_GE(s.string.data(), c.text.data());  // a view into the text, not a copy
    EXPECT_LE(s.string.data() + s.string.size(), c.text.data() + c.text.size());
    s.next();
    EXPECT_EQ(s.token, token_end) << c.text;
  }
}

TEST(ScannerTest, ErrorsCarryTheirPosition) {
  struct Case {
    string text;
    string expected;
  };
  // tooLong has 32 characters, one more than a name may hold, so it fails at column 32; after "get
  // " the 32nd y stands at column 36.
  const string tooLong(32, 'x');
  // "99999999999" fails on its tenth digit, column 10, since 9999999999 already exceeds
  // 4294967295. "#2#ab" reaches the end, where the column stays on the last byte, 3. In the first
  // multi-line case the seven value bytes after "#7#" move the column by one, putting the third
  // '#' at 4, the blank at 5 and the tab at 6.
  const Case cases[] = {
      {tooLong, positioned(1, 32, "слишком длинное имя")},
      {"get " + string(40, 'y'), positioned(1, 36, "слишком длинное имя")},
      {"4294967296", positioned(1, 10, "слишком большое число")},
      {"99999999999", positioned(1, 10, "слишком большое число")},
      {"#4294967296#", positioned(1, 11, "слишком большое число")},
      {"#2#ab", positioned(1, 3, "ожидается #2")},
      {"#3#abcX", positioned(1, 4, "ожидается #2")},
      {"#5#ab#", positioned(1, 3, "длина строки превышает длину запроса")},
      {"#4294967295#", positioned(1, 12, "длина строки превышает длину запроса")},
      {"#x#", positioned(1, 2, "ожидается число")},
      {"#", positioned(1, 1, "ожидается число")},
      {"#3x", positioned(1, 3, "ожидается #1")},
      {"#3", positioned(1, 2, "ожидается #1")},
      {"a\tb", positioned(1, 2, "недопустимый символ")},
      {"get\r\n  \xa1", positioned(2, 3, "недопустимый символ")},  // a CP866 letter
      {"x = -1", positioned(1, 5, "недопустимый символ")},
      {"\"a\"", positioned(1, 1, "недопустимый символ")},
      // Lines and columns inside a quoted value are not counted: the value
      // moves the column on by one.
      {"a\r\n#7#x\r\ny\r\nz# \t", positioned(2, 6, "недопустимый символ")},
      {"#3#\n\n\n#\n\n  @", positioned(3, 3, "недопустимый символ")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanError(c.text), c.expected) << c.text;
  }
}

// A NUL byte loads as ch 0, which next() treats as the end of the text and at which readLine
// stops, so "cd" is never reached.
TEST(ScannerTest, ZeroByteEndsTheText) {
  const string text("ab\0cd", 5);
  EXPECT_EQ(kinds(text), (std::vector<int>{token_name, token_end}));
  Scanner s(text);
  EXPECT_EQ(s.readLine(), "ab");
  EXPECT_EQ(s.readLine(), "");
}

// readLine returns each line with its CRLF and moves to column 1 of the next line; no token has
// been read yet, so next() must come before the expect checks.
TEST(ScannerTest, ReadLineTakesRawLinesThenTokensFollow) {
  const string text = "User: Ad min\r\nPassword: \r\nget users;";
  Scanner s(text);
  EXPECT_EQ(s.lineNumber(), 1);
  EXPECT_EQ(s.columnNumber(), 1);
  EXPECT_EQ(s.readLine(), "User: Ad min\r\n");
  EXPECT_EQ(s.lineNumber(), 2);
  EXPECT_EQ(s.columnNumber(), 1);
  EXPECT_EQ(s.readLine(), "Password: \r\n");
  EXPECT_EQ(s.lineNumber(), 3);
  EXPECT_EQ(s.columnNumber(), 1);
  s.next();
  s.expectKeyword("get");
  s.expectKeyword("users");
  s.expectToken(token_semicolon);
  EXPECT_EQ(s.token, token_end);

  // A last line without a line feed, a bare line feed, the end of the text.
  Scanner tail("a\nbc");
  EXPECT_EQ(tail.readLine(), "a\n");
  EXPECT_EQ(tail.readLine(), "bc");
  EXPECT_EQ(tail.lineNumber(), 2);
  EXPECT_EQ(tail.columnNumber(), 2);
  EXPECT_EQ(tail.readLine(), "");

  Scanner empty("");
  EXPECT_EQ(empty.readLine(), "");
  empty.next();
  EXPECT_EQ(empty.token, token_end);
}

// Each column is that of the byte after the rejected token: the ';' at 7 after "tables", the blank
// at 2 after x. On an empty text no byte was loaded, so the column is 0. Names are shown
// lower-cased, so "Tables" appears as tables.
TEST(ScannerTest, ExpectChecksNameWhatTheyGot) {
  struct Case {
    string text;
    void (*check)(Scanner&);
    string expected;
  };
  const Case cases[] = {
      {"tables;", [](Scanner& s) { s.expectKeyword("table"); },
       positioned(1, 7, "ожидается table получено tables")},
      {"Tables;", [](Scanner& s) { s.expectKeyword("table"); },
       positioned(1, 7, "ожидается table получено tables")},
      {"", [](Scanner& s) { s.expectToken(token_semicolon); },
       positioned(1, 0, "ожидается ';' получено <конец текста>")},
      {"x 12", [](Scanner& s) { s.expectToken(token_semicolon); },
       positioned(1, 2, "ожидается ';' получено x")},
      {"<= 1", [](Scanner& s) { s.expectToken(token_eq); },
       positioned(1, 3, "ожидается '=' получено '<='")},
      {"#1#a#", [](Scanner& s) { s.expectToken(token_rbrace); },
       positioned(1, 4, "ожидается '}' получено <строка>")},
      {"12 ", [](Scanner& s) { s.expectName("таблицы"); },
       positioned(1, 3, "ожидается имя таблицы получено <число>")},
      {"{", [](Scanner& s) { s.expectName("поля или группы"); },
       positioned(1, 1, "ожидается имя поля или группы получено '{'")},
      {"name", [](Scanner& s) { s.expectString(); },
       positioned(1, 4, "ожидается строка получено name")},
      {";", [](Scanner& s) { s.expectToken(token_lparen); },
       positioned(1, 1, "ожидается '(' получено ';'")},
  };
  for (const Case& c : cases) {
    Scanner s(c.text);
    s.next();
    try {
      c.check(s);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const PositionedError& e) {
      EXPECT_EQ(e.text(), c.expected) << c.text;
    }
  }
}

// expectName returns the lower-cased name, and isKeyword compares whole names, so "en" does not
// match "end".
TEST(ScannerTest, ExpectChecksAcceptAndMoveOn) {
  const string text = "Table T1 #2#ok# ; end";
  Scanner s(text);
  s.next();
  s.expectKeyword("table");
  EXPECT_EQ(s.expectName("таблицы"), "t1");
  EXPECT_EQ(s.expectString(), "ok");
  s.expectToken(token_semicolon);
  EXPECT_TRUE(s.isKeyword("end"));
  EXPECT_FALSE(s.isKeyword("en"));
}

// The bracketed kinds come back as CP866 bytes, hence oem() on the expected side; punctuation
// kinds are plain ASCII.
TEST(ScannerTest, TokenNames) {
  EXPECT_EQ(Scanner::tokenName(token_end), texts::oem("<конец текста>"));
  EXPECT_EQ(Scanner::tokenName(token_string), texts::oem("<строка>"));
  EXPECT_EQ(Scanner::tokenName(token_name), texts::oem("<имя>"));
  EXPECT_EQ(Scanner::tokenName(token_number), texts::oem("<число>"));
  EXPECT_EQ(Scanner::tokenName(token_ne), "'<>'");
  EXPECT_EQ(Scanner::tokenName(token_star), "'*'");
}

}  // namespace
