/*
 * Checks secretsEqual against a table of cases, each pairing a stored and a given text with the
 * expected answer. The cases cover empty texts, a single changed byte at either end, lengths one
 * short or one long, a repetition of the stored text, embedded zero bytes and bytes above 0x7F.
 */
#include "base/secret_compare.h"

#include <gtest/gtest.h>

#include <string>

TEST(SecretCompare, EqualOnlyForTheSameBytes) {
  struct Case {
    std::string stored, given;
    bool equal;
  };
  const Case cases[] = {
      {"secret", "secret", true},
      {"", "", true},
      {"secret", "Secret", false},
      {"secret", "secreT", false},
      {"secret", "secre", false},
      {"secret", "secrets", false},
      // A given text that repeats the stored one must not pass by wrapping.
      {"ab", "abab", false},
      {"", "x", false},
      {"x", "", false},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
      {std::string("\xE0\xA0", 2), std::string("\xE0\xA0", 2), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secretsEqual(c.stored, c.given), c.equal)
        << "stored \"" << c.stored << "\" given \"" << c.given << "\"";
  }
}
