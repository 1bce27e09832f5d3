// Word splitting: the keys each index kind makes of a text, in order, with
// folding, separators, the 250-character cut and the words-near pairs.
#include "storage/word_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/codepage.h"
#include "storage/merge_index.h"

namespace {

class collector final : public key_receiver {
 public:
  bool take(key_ptr key) override {
    keys.emplace_back(reinterpret_cast<const char*>(key + 1), key[0]);
    return stopAfter == 0 || keys.size() < stopAfter;
  }
  std::vector<std::string> keys;
  size_t stopAfter = 0;
};

std::vector<std::string> split(IndexKind kind, const std::string& utf8Text, int near = 0) {
  collector c;
  splitIntoKeys(kind, near, codepage::utf8ToCp1251(utf8Text), c);
  return c.keys;
}

std::vector<std::string> cp1251(std::vector<std::string> utf8) {
  for (std::string& s : utf8) s = codepage::utf8ToCp1251(s);
  return utf8;
}

using Keys = std::vector<std::string>;

TEST(WordSplitter, EachKindGivesItsKeysInOrder) {
  struct Case {
    IndexKind kind;
    int near;
    std::string text;
    Keys keys;
  };
  const std::vector<Case> cases = {
      {kind_whole, 0, "Ёлка-палка", {"ЕЛКА-ПАЛКА"}},
      {kind_whole, 0, "", {""}},
      {kind_whole, 0, " - ", {" - "}},
      {kind_words, 0, "Ёлка-палка", {"ЕЛКА", "ПАЛКА"}},
      {kind_words, 0, "  ёж, Ёж;ЕЖ\r\n", {"ЕЖ", "ЕЖ", "ЕЖ"}},
      {kind_words, 0, "a1_b2 C3.d", {"A1", "B2", "C3", "D"}},
      {kind_words, 0, "", {}},
      {kind_words, 0, " ,.-!? ", {}},
      {kind_words_prefix, 0, "abc", {"", "A", "AB", "ABC"}},
      {kind_words_prefix, 0, "ab cd", {"", "A", "AB", "", "C", "CD"}},
      {kind_words_suffix, 0, "abc", {"", "C", "BC", "ABC"}},
      {kind_words_substr, 0, "abc", {"", "A", "B", "C", "AB", "BC", "ABC"}},
      {kind_words_substr, 0, "aa", {"", "A", "A", "AA"}},
      {kind_words_prefix, 0, "...", {}},
      {kind_words_near, 1, "one two three", {"ONE TWO", "TWO THREE", "ONE THREE"}},
      {kind_words_near, 0, "one two three", {"ONE TWO", "TWO THREE"}},
      {kind_words_near, 3, "a b c d e f",
       {"A B", "B C", "A C", "C D", "B D", "A D", "D E", "C E", "B E", "A E", "E F", "D F", "C F",
        "B F"}},
      {kind_words_near, 9, "single", {}},
      {kind_words_near, 2, "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.kind, c.text, c.near), cp1251(c.keys)) << c.text << " kind " << int(c.kind);
  }
}

TEST(WordSplitter, LettersOutsideTheWordSetSeparateWords) {
  // Latin-1 style letters and the other Cyrillic letters of the code page
  // (Ukrainian і, ї; Belarusian ў) are separators after folding.
  const std::string text = std::string("ab\xB3") + "cd\xBF" + "ef\xA2" + "gh";
  collector c;
  splitIntoKeys(kind_words, 0, text, c);
  EXPECT_EQ(c.keys, (Keys{"AB", "CD", "EF", "GH"}));
}

TEST(WordSplitter, LongWordsAreCutTo250AndNearWordsTo100) {
  const std::string word300(300, 'x');
  const std::string cut250(250, 'X');
  EXPECT_EQ(split(kind_words, word300 + " y"), (Keys{cut250, "Y"}));

  const Keys prefixes = split(kind_words_prefix, word300);
  ASSERT_EQ(prefixes.size(), 251u);
  EXPECT_EQ(prefixes.front(), "");
  EXPECT_EQ(prefixes.back(), cut250);

  // Suffixes are the last i characters of the whole word.
  const std::string mixed = std::string(200, 'a') + std::string(100, 'b');
  const Keys suffixes = split(kind_words_suffix, mixed);
  ASSERT_EQ(suffixes.size(), 251u);
  EXPECT_EQ(suffixes[100], std::string(100, 'B'));
  EXPECT_EQ(suffixes[250], std::string(150, 'A') + std::string(100, 'B'));

  // Substrings of each length up to 250 run over the whole word.
  const std::string w260(260, 'z');
  const Keys subs = split(kind_words_substr, w260);
  size_t expected = 1;
  for (size_t i = 1; i <= 250; ++i) expected += 260 - i + 1;
  EXPECT_EQ(subs.size(), expected);
  EXPECT_EQ(subs.back(), std::string(250, 'Z'));

  const Keys pairs = split(kind_words_near, word300 + " " + std::string(120, 'y'), 0);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], std::string(100, 'X') + " " + std::string(100, 'Y'));
}

TEST(WordSplitter, ReceiverCanStopTheSplitting) {
  collector c;
  c.stopAfter = 3;
  splitIntoKeys(kind_words_substr, 0, "abcdef", c);
  EXPECT_EQ(c.keys, (Keys{"", "A", "B"}));
  collector n;
  n.stopAfter = 2;
  splitIntoKeys(kind_words_near, 5, "a b c d", n);
  EXPECT_EQ(n.keys, (Keys{"A B", "B C"}));
}

TEST(WordSplitter, DocumentNumbersOf2To30OrMoreAreRefused) {
  merge_index closed;  // never reached: the number is refused first
  storage_error error = em_no_errors;
  indexValue(closed, kind_words, 0, type_text, "abc", max_document_count, false, error);
  EXPECT_EQ(error, em_number_too_large);
}

}  // namespace
