// Word splitting: the keys each index kind makes of a text, in order, with
// folding, separators, the 250-character cut and the words-near pairs.
#include "storage/word_splitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "storage/merge_index.h"

namespace {

// Keeps each key as a string of its bytes after the leading length byte. With stopAfter 0 take
// always answers true. Otherwise it answers false once the count reaches stopAfter, and that last
// key is still kept: stopAfter 3 yields exactly three keys.
class collector final : public key_receiver {
 public:
  bool take(key_ptr key) override {
    keys.emplace_back(reinterpret_cast<const char*>(key + 1), key[0]);
    return stopAfter == 0 || keys.size() < stopAfter;
  }
  std::vector<std::string> keys;
  size_t stopAfter = 0;
};

// Converts the UTF-8 test text to code page 1251 before splitting, because the splitter folds
// single bytes. cp1251 converts the expected keys the same way, so both sides compare in one code
// page.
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
  // Worked cases: words-near with near 1 keeps two earlier words, so "three" pairs with "two" and
  // then "one", nearest first. With near 3 it keeps four, so F pairs with E, D, C and B but never
  // A. The prefix, suffix and substr kinds give an empty key before each word's keys. An empty
  // text gives `whole` one empty key but gives the word kinds none.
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
    // Prints the text and the kind number, so a failing case can be told apart.
    EXPECT_EQ(split(c.kind, c.text, c.near), cp1251(c.keys)) << c.text << " kind " << int(c.kind);
  }
}

TEST(WordSplitter, LettersOutsideTheWordSetSeparateWords) {
  // Latin-1 style letters and the other Cyrillic letters of the code page
  // (Ukrainian і, ї; Belarusian ў) are separators after folding.
  const std::string text = std::string("ab\xB3") + "cd\xBF" + "ef\xA2" + "gh";
  collector c;
  // Calls splitIntoKeys directly rather than split, since the text is already raw code-page bytes
  // and must not go through UTF-8 conversion.
  splitIntoKeys(kind_words, 0, text, c);
  EXPECT_EQ(c.keys, (Keys{"AB", "CD", "EF", "GH"}));
}

TEST(WordSplitter, LongWordsAreCutTo250AndNearWordsTo100) {
  const std::string word300(300, 'x');
  const std::string cut250(250, 'X');
  EXPECT_EQ(split(kind_words, word300 + " y"), (Keys{cut250, "Y"}));

  // A 300-letter word gives the empty key plus prefixes of 1 to 250 letters: 251 keys, the last
  // cut to 250.
  const Keys prefixes = split(kind_words_prefix, word300);
  ASSERT_EQ(prefixes.size(), 251u);
  EXPECT_EQ(prefixes.front(), "");
  EXPECT_EQ(prefixes.back(), cut250);

  // Suffixes are the last i characters of the whole word.
  const std::string mixed = std::string(200, 'a') + std::string(100, 'b');
  // suffixes[i] is the last i letters of the whole word, so suffixes[100] is the 100 b's.
  // suffixes[250] reaches 150 letters back into the a's.
  const Keys suffixes = split(kind_words_suffix, mixed);
  ASSERT_EQ(suffixes.size(), 251u);
  EXPECT_EQ(suffixes[100], std::string(100, 'B'));
  EXPECT_EQ(suffixes[250], std::string(150, 'A') + std::string(100, 'B'));

  // Substrings are those of the word's first 250 characters.
  const std::string w260 = std::string(250, 'z') + "abcdefghij";
  const Keys subs = split(kind_words_substr, w260);
  // For each length i from 1 to 250 there are 250 - i + 1 starts inside the first 250 letters: 1 +
  // 250 * 251 / 2 = 31,376 keys, all of z's.
  EXPECT_EQ(subs.size(), 1u + 250 * 251 / 2);
  EXPECT_EQ(subs.back(), std::string(250, 'Z'));
  EXPECT_TRUE(std::all_of(subs.begin(), subs.end(), [](const std::string& key) {
    return key.find_first_not_of('Z') == std::string::npos;
  }));

  // Near factor 0 keeps one earlier word, so the two words make one pair, each cut to 100 letters
  // around one blank.
  const Keys pairs = split(kind_words_near, word300 + " " + std::string(120, 'y'), 0);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], std::string(100, 'X') + " " + std::string(100, 'Y'));
}

// Counts keys without keeping them.
class counter final : public key_receiver {
 public:
  bool take(key_ptr) override {
    ++count;
    return true;
  }
  uint64_t count = 0;
};

TEST(WordSplitter, AWordOf20000LettersMakesAsManyKeysAsOneOf250) {
  std::string word;
  // One word of 20,000 lowercase letters with no separators. Each kind must give the same count as
  // for a 250-letter word, because the current rule cuts at 250.
  for (size_t i = 0; i < 20000; ++i) word += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  const std::pair<IndexKind, uint64_t> cases[] = {
      {kind_words, 1},
      {kind_words_prefix, 251},
      {kind_words_suffix, 251},
      {kind_words_substr, 1 + 250 * 251 / 2},
  };
  for (const auto& [kind, keys] : cases) {
    counter c;
    splitIntoKeys(kind, 0, word, c);
    EXPECT_EQ(c.count, keys) << "kind " << int(kind);
  }
}

// Gathers the keys of all values into a set, so the two rules are compared without regard to order
// or duplicates.
std::unordered_set<std::string> keySet(IndexKind kind, FieldType type,
                                       const std::vector<std::string>& values, key_rule rule) {
  collector c;
  for (const std::string& value : values) valueKeys(kind, 0, type, value, c, rule);
  return std::unordered_set<std::string>(c.keys.begin(), c.keys.end());
}

TEST(WordSplitter, TheEarlierRuleDiffersOnlyInLongSubstrWordsAndMinusZero) {
  const std::string w260 = std::string(250, 'z') + "abcdefghij";
  collector earlier;
  splitIntoKeys(kind_words_substr, 0, w260, earlier, key_rule::earlier);
  size_t expected = 1;
  // Under the earlier rule each length i runs over all 260 starting places, giving 260 - i + 1
  // keys. The last key is length 250 from start 10: 240 Z's then ABCDEFGHIJ.
  for (size_t i = 1; i <= 250; ++i) expected += 260 - i + 1;
  EXPECT_EQ(earlier.keys.size(), expected);
  EXPECT_EQ(earlier.keys.back(), std::string(240, 'Z') + "ABCDEFGHIJ");

  const std::string text = "Ёлка " + std::string(300, 'q') + "rs tuv";
  // The text holds a 300-letter word, yet every kind but words-substr gives the same key set under
  // both rules.
  for (IndexKind kind : {kind_whole, kind_words, kind_words_prefix, kind_words_suffix,
                         kind_words_near}) {
    EXPECT_EQ(keySet(kind, type_text, {text}, key_rule::earlier),
              keySet(kind, type_text, {text}, key_rule::current))
        << int(kind);
  }

  key_buffer zero;
  doubleKey(0.0, zero);
  const std::string zeroKey = std::string(keyBytes(zero.key()));
  const std::string minusZeroKey = std::string(keyBytes(earlier_minus_zero_key));
  // Under the earlier rule -0.0 has its own key, and under the current one the key of 0.0. Values
  // with no minus zero agree.
  EXPECT_EQ(keySet(kind_whole, type_double, {"-0.0"}, key_rule::earlier),
            std::unordered_set<std::string>{minusZeroKey});
  EXPECT_EQ(keySet(kind_whole, type_double, {"-0.0"}, key_rule::current),
            std::unordered_set<std::string>{zeroKey});
  EXPECT_EQ(keySet(kind_whole, type_double, {"0.0", "-1.5"}, key_rule::earlier),
            keySet(kind_whole, type_double, {"0.0", "-1.5"}, key_rule::current));
}

// The key that tells an earlier server's entries apart: made by the earlier
// rule and not by the current one, and found whenever the rules differ.
TEST(WordSplitter, TheEarlierRuleKeyIsOneOnlyTheEarlierRuleMakes) {
  auto repeat = [](const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // "abab..." of 260 letters has windows starting with BA that no word begins with, so the rules
  // differ. Adding a word that begins "baba..." makes those windows first windows too. The
  // three-letter rotations test the same with a third letter.
  std::vector<std::vector<std::string>> cases = {
      {"short words only"},
      {std::string(250, 'x') + " y"},  // 250 letters: one window
      {std::string(251, 'x')},         // every window the first one
      {repeat("ab", 130)},             // "BABA..." is no first window
      {repeat("ab", 130), repeat("ba", 126)},  // ... unless a word begins with it
      {repeat("abc", 90), repeat("bca", 84), repeat("cab", 84)},
      {repeat("abc", 90), repeat("bca", 84)},
  };
  // Words over two letters whose windows are often first windows of others.
  uint32_t state = 1;
  // A generator with a fixed seed, so the random cases are the same on every run.
  auto next = [&] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 6; ++round) {
    std::string base;
    // A 255-letter word of a and b. Some of its 250-letter windows become words of their own, some
    // with "ab" after them. Many windows are then first windows of other values, and the search
    // must follow successors.
    for (int i = 0; i < 255; ++i) base += static_cast<char>('a' + next() % 2);
    std::vector<std::string> values = {base};
    for (size_t start = 1; start + 250 <= base.size(); ++start) {
      if (next() % 3 != 0) values.push_back(base.substr(start, 250) + (next() % 2 ? "ab" : ""));
    }
    cases.push_back(values);
  }
  for (const std::vector<std::string>& values : cases) {
    const auto earlier = keySet(kind_words_substr, type_text, values, key_rule::earlier);
    const auto current = keySet(kind_words_substr, type_text, values, key_rule::current);
    std::vector<ConstString> views(values.begin(), values.end());
    key_buffer probe;
    const bool found = earlierRuleKey(kind_words_substr, type_text, views, probe);
    // Checks that earlierRuleKey reports a key exactly when the earlier and current key sets
    // differ. Any key it reports must be in the earlier set and not in the current one.
    EXPECT_EQ(found, earlier != current) << values.front().substr(0, 20);
    if (found) {
      const std::string key(keyBytes(probe.key()));
      EXPECT_TRUE(earlier.count(key) && !current.count(key)) << key;
    }
  }

  key_buffer probe;
  // "-0.000" parses to minus zero, so the probe must be the earlier minus-zero key. The `words`
  // kind never differs, even with a 601-letter word.
  const std::vector<ConstString> zeroes = {"1.0", "-0.000"};
  ASSERT_TRUE(earlierRuleKey(kind_whole, type_double, zeroes, probe));
  EXPECT_TRUE(key_equal(probe.key(), earlier_minus_zero_key));
  EXPECT_FALSE(earlierRuleKey(kind_whole, type_double, {"0.0", "-1.0"}, probe));
  EXPECT_FALSE(earlierRuleKey(kind_words, type_text, {std::string(600, 'x') + "y"}, probe));
}

TEST(WordSplitter, ReceiverCanStopTheSplitting) {
  collector c;
  c.stopAfter = 3;
  // Substr keys of "abcdef" start "", A, B. The third key stops the splitting, so no longer
  // substring follows.
  splitIntoKeys(kind_words_substr, 0, "abcdef", c);
  EXPECT_EQ(c.keys, (Keys{"", "A", "B"}));
  collector n;
  n.stopAfter = 2;
  // Near 5 on "a b c d" gives A B, then B C. Stopping there means A C, which comes next, is never
  // made.
  splitIntoKeys(kind_words_near, 5, "a b c d", n);
  EXPECT_EQ(n.keys, (Keys{"A B", "B C"}));
}

TEST(WordSplitter, DocumentNumbersOf2To30OrMoreAreRefused) {
  merge_index closed;  // never reached: the number is refused first
  storage_error error = em_no_errors;
  // max_document_count is itself refused, since the check is "number >= max_document_count".
  indexValue(closed, kind_words, 0, type_text, "abc", max_document_count, false, error);
  EXPECT_EQ(error, em_number_too_large);
}

}  // namespace
