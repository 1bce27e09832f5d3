// An oracle for `select`: a randomized table (thousands of documents, many
// of them replaced), random conditions of every test on every index, with
// and/or/parentheses and all three version filters, each answer compared
// with a brute-force evaluation over the documents as a client reads them
// back with `get document`. Fixed seed; VORL_ORACLE_SCALE=N multiplies the
// sizes for longer runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/test_texts.h"
#include "client/answer_text.h"
#include "base/codepage.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;
using Set = std::set<uint32_t>;

// Reads VORL_ORACLE_SCALE as a multiplier for the table and query sizes; unset, non-numeric (atoi
// gives 0) or non-positive text gives 1, so "3" triples the run and "-2" leaves it at the default.
int scale() {
  const char* text = std::getenv("VORL_ORACLE_SCALE");
  const int value = text ? std::atoi(text) : 1;
  return value > 0 ? value : 1;
}

// ---- the documents as a client reads them ---------------------------------

struct Doc {
  string t;
  // Starts true and is cleared only when field n prints with a value, so a document whose n prints
  // as null keeps n at 0 and matches no n.i test.
  bool nNull = true;
  int64_t n = 0;
  std::vector<string> f;  // the field f of each block of group g
  // Set by readAll when the document's meta block mentions "replacedby"; it decides which version
  // filters show the document.
  bool replaced = false;
};

// Reads the printed documents of a `get document` answer (after "OK\r\n"):
// "document {", the fields "field NAME = VALUE;", "group g {" ... "};", and
// the closing "};" of each document.
std::vector<Doc> parseDocuments(const string& text) {
  std::vector<Doc> docs;
  size_t at = 0;
  // Tells a "};" that closes a group from one that closes a document; f values go to the newest
  // block, all other fields go to the document.
  bool inGroup = false;
  auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) ++at;
  };
  auto take = [&](const string& word) {
    if (text.compare(at, word.size(), word) != 0) return false;
    at += word.size();
    return true;
  };
  while (true) {
    skipBlanks();
    if (at >= text.size()) break;
    // Each "document {" starts a new Doc, so documents come out in the order they are printed.
    if (take("document {")) {
      docs.emplace_back();
    } else if (take("group g {")) {
      inGroup = true;
      // One entry per group block, in printed order, filled in when that block's field f is read.
      docs.back().f.emplace_back();
    } else if (take("};")) {
      // A "};" outside a group ends a document and needs no action, since the next "document {"
      // makes a new Doc.
      if (inGroup) inGroup = false;
    } else if (take("field ")) {
      // The name runs up to " = "; the value is either null or a counted string "#LEN#BYTES#". For
      // "#3#fox#" at first skips the '#', lengthEnd finds the second '#', length is 3, value is
      // "fox", and at moves past the closing '#'. Reading by count lets the value hold any bytes.
      const size_t nameEnd = text.find(" = ", at);
      const string name = text.substr(at, nameEnd - at);
      at = nameEnd + 3;
      std::optional<string> value;
      if (!take("null")) {
        ++at;  // '#'
        const size_t lengthEnd = text.find('#', at);
        const size_t length = std::stoul(text.substr(at, lengthEnd - at));
        value = text.substr(lengthEnd + 1, length);
        at = lengthEnd + 1 + length + 1;
      }
      // The ';' must follow the value directly.
      EXPECT_TRUE(take(";"));
      Doc& doc = docs.back();
      if (inGroup && name == "f") {
        doc.f.back() = *value;
      } else if (name == "t") {
        doc.t = *value;
      } else if (name == "n" && value) {
        doc.nNull = false;
        doc.n = std::stoll(*value);
      }
    } else {
      // Anything unrecognised fails the test and stops, because at would not advance and the loop
      // would never end.
      ADD_FAILURE() << "unexpected document text at " << at << ": " << text.substr(at, 40);
      break;
    }
  }
  return docs;
}

// ---- keys and tests, computed independently of the server -----------------

uint8_t fold(uint8_t b) {
  // Bytes 0x61–0x7A and every byte from 0xE0 up drop by 0x20, and 0xB8 and 0xA8 both become 0xC5;
  // all others stay. For example 'f' (0x66) becomes 'F' (0x46), and 0xE5 also lands on 0xC5.
  if ((b >= 0x61 && b <= 0x7A) || b >= 0xE0) return static_cast<uint8_t>(b - 0x20);
  if (b == 0xB8 || b == 0xA8) return 0xC5;
  return b;
}
// Only the first 250 bytes are folded and kept, so two texts that agree in those bytes give the
// same key.
string foldText(const string& text) {
  string out;
  for (char c : text.substr(0, 250)) out.push_back(static_cast<char>(fold(static_cast<uint8_t>(c))));
  return out;
}
// Meant for bytes that are already folded: digits, upper-case ASCII and bytes from 0xC0 up make
// words. Lower-case ASCII never reaches this test because fold has raised it, and '-', ',', '.'
// and spaces separate words.
bool isWordByte(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || b >= 0xC0; }
// The appended space flushes the last word, and each word is cut to 250 bytes. "Red fox-a1" gives
// RED, FOX, A1; an empty text gives no words.
std::vector<string> wordsOf(const string& text) {
  std::vector<string> words;
  string word;
  for (char c : text + " ") {
    const uint8_t b = fold(static_cast<uint8_t>(c));
    if (isWordByte(b)) {
      word.push_back(static_cast<char>(b));
    } else if (!word.empty()) {
      words.push_back(word.substr(0, 250));
      word.clear();
    }
  }
  return words;
}

// The order must match kOpText, because randomTest draws an Op as random_() % 8 and prints
// kOpText[op].
enum Op { eq, lt, le, ne, ge, gt, prefix, range };
const char* const kOpText[] = {"=", "<", "<=", "<>", ">=", ">", "prefix", "range"};

// Byte order of keys: unsigned bytes, a prefix first (std::string's order).
template <class T>
bool satisfies(Op op, const T& key, const T& a, const T& b) {
  switch (op) {
    case eq: return key == a;
    case lt: return key < a;
    case le: return key <= a;
    case ne: return key != a;
    case ge: return key >= a;
    case gt: return key > a;
    case range: return key >= a && key <= b;
    case prefix: break;
  }
  if constexpr (std::is_same_v<T, string>) return key.compare(0, a.size(), a) == 0;
  return false;
}

// Pairs the condition text sent to the server with a predicate that decides the same test on a
// parsed Doc.
struct ElementaryTest {
  string text;  // as written in the condition
  std::function<bool(const Doc&)> matches;
};

// ---- the fixture -----------------------------------------------------------

class SelectOracleTest : public ::testing::Test {
 protected:
  // Each test gets a fresh server with table o: t with a whole index w and a words index ws, a
  // nullable int64 n with a whole index i, and group g whose field f has a whole index i.
  void SetUp() override {
    server_.start();
    ASSERT_EQ(server_.request("create table o alias #0## {"
                              " field t alias #0## : text { index w #13#whole size=16#; index ws #13#words size=16#; };"
                              " field n alias #0## : int64 null { index i #13#whole size=16#; };"
                              " group g alias #0## { field f alias #0## : text { index i #13#whole size=16#; }; }; };"),
              "OK\r\n");
  }

  // Turns the UTF-8 literals of the vocabularies into cp1251 bytes, which is the form sent to the
  // server and fed to fold.
  string cp(const string& utf8) { return codepage::utf8ToCp1251(utf8); }

  // Uniform pick by modulo; the vocabulary must not be empty.
  string randomWord(const std::vector<string>& vocabulary) {
    string word = vocabulary[random_() % vocabulary.size()];
    return word;
  }

  // Some bytes of a word, cut and with the letter case of Latin letters
  // changed at random.
  string variant(string word) {
    if (random_() % 3 == 0) word = word.substr(0, random_() % (word.size() + 1));
    for (char& c : word) {
      if (random_() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return word;
  }

  // Gives 0 to 4 words, so a title can be empty. The separators include a doubled space and
  // punctuation, which the words index must split on.
  string randomTitle() {
    static const char* const separators[] = {" ", "-", ", ", "  ", "."};
    string title;
    const int words = static_cast<int>(random_() % 5);
    for (int i = 0; i < words; ++i) {
      if (i) title += separators[random_() % 5];
      title += randomWord(words_);
    }
    return title;
  }

  string randomDocument() {
    string text = "document { field t = " + quotedValue(randomTitle()) + "; field n = ";
    // n is null one time in ten, otherwise a value from -50 to 50.
    text += random_() % 10 == 0 ? "null" : quotedValue(std::to_string(static_cast<int>(random_() % 101) - 50));
    text += ";";
    // Each document gets 0 to 2 group blocks whose f comes from fs_, which includes the empty
    // string.
    const int blocks = static_cast<int>(random_() % 3);
    for (int i = 0; i < blocks; ++i) text += " group g { field f = " + quotedValue(randomWord(fs_)) + "; };";
    return text + " }";
  }

  // Runs a batch of add statements; every one must succeed.
  void addBatch(const std::vector<string>& statements) {
    // An empty batch sends no request.
    if (statements.empty()) return;
    string request;
    for (const string& s : statements) request += s;
    const string answer = server_.request(request);
    // A successful add answers two lines ("OK" and "document N"), so any error answer changes the
    // count of line breaks.
    ASSERT_EQ(std::count(answer.begin(), answer.end(), '\n'), static_cast<long>(2 * statements.size()))
        << vorl::displayText(answer);
  }

  // Adds are numbered from 0 in order, sent in batches of 100. Each replace takes a number out of
  // current by swap-and-pop, so no number is replaced twice, and then puts the new document's
  // number in its place. With 2000 documents the first replacement becomes document 2000 and may
  // itself be replaced later.
  void buildTable(int documents, int replaces) {
    std::vector<string> batch;
    for (int i = 0; i < documents; ++i) {
      batch.push_back("add " + randomDocument() + " to table o;");
      if (batch.size() == 100) addBatch(batch), batch.clear();
    }
    // Sends the last, partial batch.
    addBatch(batch), batch.clear();
    // Replaces of current documents (each number at most once per batch, and
    // never one already replaced).
    std::vector<uint32_t> current;
    for (int i = 0; i < documents; ++i) current.push_back(static_cast<uint32_t>(i));
    uint32_t next = static_cast<uint32_t>(documents);
    for (int i = 0; i < replaces; ++i) {
      const size_t pick = random_() % current.size();
      const uint32_t old = current[pick];
      current[pick] = current.back();
      current.pop_back();
      batch.push_back("add " + randomDocument() + " to table o replacing " + std::to_string(old) + ";");
      current.push_back(next++);
      if (batch.size() == 100) addBatch(batch), batch.clear();
    }
    addBatch(batch);
  }

  // Every document, read back by number with its meta text.
  std::vector<Doc> readAll() {
    std::vector<Doc> docs;
    const string length = server_.request("get table o length;");
    const uint32_t stored = static_cast<uint32_t>(std::stoul(length.substr(length.find('\n', 4) + 1)));
    // Works in groups of 200 numbers: one request for the printed documents and one for their meta
    // text. docs[n] is document n only if the answer prints the documents in request order.
    for (uint32_t from = 0; from < stored; from += 200) {
      string texts = "get";
      string metas = "get";
      for (uint32_t n = from; n < std::min(stored, from + 200); ++n) {
        texts += " document " + std::to_string(n) + " from table o;";
        metas += " document " + std::to_string(n) + " from table o meta;";
      }
      const string answer = server_.request(texts);
      EXPECT_EQ(answer.rfind("OK\r\n", 0), 0u) << vorl::displayText(answer);
      for (Doc& doc : parseDocuments(answer.substr(4))) docs.push_back(std::move(doc));
      const string meta = server_.request(metas);
      size_t at = 4;
      for (uint32_t n = from; n < std::min(stored, from + 200); ++n) {
        // Each meta block ends with "};\r\n"; the next block starts right after it.
        const size_t end = meta.find("};\r\n", at);
        docs[n].replaced = meta.substr(at, end - at).find("replacedby") != string::npos;
        at = end + 4;
      }
    }
    EXPECT_EQ(docs.size(), stored);
    return docs;
  }

  ElementaryTest randomTest() {
    // which chooses the index, each with chance one quarter: 0 is n.i, 1 is t.w, 2 is t.ws, 3 is
    // g.f.i.
    const int which = static_cast<int>(random_() % 4);
    ElementaryTest test;
    if (which == 0) {  // n.i: every test but prefix
      Op op = static_cast<Op>(random_() % 8);
      // prefix does not apply to int64, so it becomes range, which is then drawn 2 times in 8.
      // Bounds from -55 to 55 reach past the stored -50..50.
      if (op == prefix) op = range;
      const int64_t a = static_cast<int64_t>(random_() % 111) - 55;
      const int64_t b = static_cast<int64_t>(random_() % 111) - 55;
      test.text = "n.i " + string(kOpText[op]) + " " + quotedValue(std::to_string(a));
      if (op == range) test.text += " to " + quotedValue(std::to_string(b));
      // Documents with a null n never match an n.i test, not even <>.
      test.matches = [=](const Doc& d) { return !d.nNull && satisfies<int64_t>(op, d.n, a, b); };
      return test;
    }
    const Op op = static_cast<Op>(random_() % 8);
    // g.f.i values come from fs_ and the others from words_. For t.w, one draw in three is a whole
    // title, so multi-word equality gets tested.
    string a = variant(which == 3 ? randomWord(fs_) : randomWord(words_));
    string b = variant(which == 3 ? randomWord(fs_) : randomWord(words_));
    if (which == 1 && random_() % 3 == 0) a = variant(randomTitle());
    // Condition values are folded like the keys, so "Alpha" and "ALPHA" select the same documents.
    const string fa = foldText(a);
    const string fb = foldText(b);
    if (which == 2) {  // t.ws: = and prefix
      // A words index takes only = and prefix: odd ops become prefix and even ops become =. A
      // document matches if any of its words satisfies the test.
      const Op wop = op % 2 ? prefix : eq;
      test.text = "t.ws " + string(kOpText[wop]) + " " + quotedValue(a);
      test.matches = [=](const Doc& d) {
        for (const string& w : wordsOf(d.t)) {
          if (satisfies<string>(wop, w, fa, fb)) return true;
        }
        return false;
      };
      return test;
    }
    test.text = string(which == 1 ? "t.w " : "g.f.i ") + kOpText[op] + " " + quotedValue(a);
    if (op == range) test.text += " to " + quotedValue(b);
    if (which == 1) {
      // The whole index compares the folded title, cut to 250 bytes.
      test.matches = [=](const Doc& d) { return satisfies<string>(op, foldText(d.t), fa, fb); };
    } else {
      // A document with no g blocks matches no g.f.i test, not even <>.
      test.matches = [=](const Doc& d) {
        for (const string& f : d.f) {
          if (satisfies<string>(op, foldText(f), fa, fb)) return true;
        }
        return false;
      };
    }
    return test;
  }

  // A random condition and the documents of `docs` (already filtered by the
  // version filter) that satisfy it: or of terms, each an and of factors, a
  // factor a test or a parenthesised condition.
  Set randomCondition(const std::vector<const Doc*>& docs, const std::vector<uint32_t>& numbers,
                      int depth, string& text) {
    Set result;
    const int terms = 1 + static_cast<int>(random_() % 3);
    for (int t = 0; t < terms; ++t) {
      if (t) text += " or ";
      Set term;
      const int factors = 1 + static_cast<int>(random_() % 3);
      for (int f = 0; f < factors; ++f) {
        if (f) text += " and ";
        Set factor;
        if (depth < 3 && random_() % 4 == 0) {
          text += "(";
          // The nested condition is evaluated over the same documents, and its text is wrapped in
          // parentheses so the server groups it the same way.
          factor = randomCondition(docs, numbers, depth + 1, text);
          text += ")";
        } else {
          const ElementaryTest test = randomTest();
          text += test.text;
          for (size_t i = 0; i < docs.size(); ++i) {
            if (test.matches(*docs[i])) factor.insert(numbers[i]);
          }
        }
        if (f == 0) {
          term = factor;
        } else {
          Set both;
          std::set_intersection(term.begin(), term.end(), factor.begin(), factor.end(),
                                std::inserter(both, both.end()));
          term = both;
        }
      }
      result.insert(term.begin(), term.end());
    }
    return result;
  }

  e2e::ServerProcess server_;
  // Fixed seed, so a failing condition repeats. Every draw comes from this one stream, so adding
  // or removing a draw changes every later table and query.
  std::mt19937 random_{20240607};
  // Mixes words that are prefixes of one another (alpha, alphabet), digits, single letters and
  // Cyrillic words in different letter cases.
  std::vector<string> words_ = {"alpha", "beta", "gamma", "fox", "dog", "a1", "b2", "x", "alphabet",
                                cp("ёлка"), cp("Елка"), cp("дом"), cp("ДОМИК"), cp("зелёный")};
  // Includes the empty string, the one-letter "b" and "re", which is a prefix of "red".
  std::vector<string> fs_ = {"red", "Red", "green", "blue", "", "b", cp("ёж"), cp("ЁЖИК"), "re"};
};

TEST_F(SelectOracleTest, RandomConditionsMatchBruteForce) {
  // At scale 1 this makes 2000 adds and 700 replacements, 2700 stored documents in all.
  buildTable(2000 * scale(), 700 * scale());
  const std::vector<Doc> docs = readAll();
  // The comparisons below mean nothing if the read-back failed.
  ASSERT_FALSE(HasFailure());

  const char* const filters[] = {"", "including updated ", "only updated "};
  const int queries = 100 * scale();
  int nonEmpty = 0;
  for (int q = 0; q < queries; ++q) {
    // 0 is the default (current versions only), 1 is "including updated" (all versions), 2 is
    // "only updated" (replaced versions only).
    const int filter = static_cast<int>(random_() % 3);
    std::vector<const Doc*> visible;
    std::vector<uint32_t> numbers;
    for (uint32_t n = 0; n < docs.size(); ++n) {
      const bool counts = filter == 1 || (filter == 0 ? !docs[n].replaced : docs[n].replaced);
      if (counts) visible.push_back(&docs[n]), numbers.push_back(n);
    }
    string condition;
    const Set expected = randomCondition(visible, numbers, 0, condition);
    const string statement = "select " + string(filters[filter]) + "from o where " + condition + ";";
    const string answer = server_.request(statement);
    std::vector<uint32_t> found;
    ASSERT_TRUE(vorl::decodeSelectAnswer(answer, found)) << statement << "\n" << vorl::displayText(answer);
    // std::set iterates in ascending order, so the server's numbers must come back sorted
    // ascending as well.
    ASSERT_EQ(found, std::vector<uint32_t>(expected.begin(), expected.end()))
        << codepage::cp1251ToUtf8(statement);
    if (!found.empty()) ++nonEmpty;
  }
  // The conditions must find something often enough to mean anything.
  EXPECT_GT(nonEmpty, queries / 4);
}

}  // namespace
