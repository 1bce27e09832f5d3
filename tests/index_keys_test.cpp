// Index keys seen by a client of the real server: a long word of a
// words-substr index makes keys of its first 250 characters only, a document
// that would make more keys than the server allows is refused before
// anything of it is stored, -0.0 and 0.0 are one value of a double index,
// and an index written by an earlier server (long words not cut, -0.0 a key
// of its own) stays correct while its documents are replaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/test_texts.h"
#include "client/answer_text.h"
#include "core/parser.h"
#include "core/server_paths.h"
#include "core/table_documents.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;
using Numbers = std::vector<uint32_t>;

// A word of `length` letters A-Z in which no 20 letters repeat elsewhere.
string longWord(size_t length, uint32_t seed) {
  string word;
  uint32_t state = seed;
  for (size_t i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    word += static_cast<char>('A' + (state >> 16) % 26);
  }
  return word;
}

Numbers found(const e2e::ServerProcess& server, const string& statement) {
  const string answer = server.request(statement);
  Numbers numbers;
  EXPECT_TRUE(vorl::decodeSelectAnswer(answer, numbers)) << statement << "\n"
                                                         << vorl::displayText(answer);
  return numbers;
}

// The number of keys a `get index ... length` answer gives.
uint64_t keyCount(const e2e::ServerProcess& server, const string& index, const string& mode = "") {
  const string answer = server.request("get index " + index + mode + " length;");
  EXPECT_EQ(answer.rfind("OK\r\n", 0), 0u) << vorl::displayText(answer);
  return answer.size() > 4 ? std::stoull(answer.substr(4)) : 0;
}

// Keys one word of n >= 250 letters makes in a words-substr index: the empty
// key and every substring of its first 250 letters.
constexpr uint64_t kSubstrKeysOfALongWord = 1 + 250 * 251 / 2;

TEST(IndexKeys, AWordsSubstrWordMakesKeysOfItsFirst250LettersOnly) {
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request("create table t alias #0## { field title alias #0## : text"
                           " { index z #12#words-substr#; }; };"),
            "OK\r\n");
  const string word = longWord(1000, 7);
  const string add = "add document { field title = " + quotedValue(word) + "; } to table t";
  ASSERT_EQ(server.request(add + ";"), "OK\r\ndocument 0\r\n");

  EXPECT_EQ(found(server, "select from t where title.z = " + quotedValue(word.substr(0, 250)) + ";"),
            Numbers{0});
  EXPECT_EQ(found(server, "select from t where title.z = " + quotedValue(word.substr(230, 20)) + ";"),
            Numbers{0});
  // Letters after the 250th make no key.
  EXPECT_EQ(found(server, "select from t where title.z = " + quotedValue(word.substr(900, 20)) + ";"),
            Numbers{});
  EXPECT_LE(keyCount(server, "t.title.z"), kSubstrKeysOfALongWord);

  // Withdrawing the replaced version costs no more keys than entering it.
  ASSERT_EQ(server.request(add + " replacing 0;"), "OK\r\ndocument 1\r\n");
  EXPECT_EQ(found(server, "select from t where title.z = " + quotedValue(word.substr(10, 30)) + ";"),
            Numbers{1});
  EXPECT_LE(keyCount(server, "t.title.z", " including updated"), kSubstrKeysOfALongWord);

  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  server.stop();
  EXPECT_EQ(server.checkConsistency(), "");
}

TEST(IndexKeys, ADocumentOverTheKeyLimitIsRefusedBeforeAnythingOfItIsStored) {
  e2e::ServerOptions options;
  options.arguments = {"--max-document-keys", "100"};
  e2e::ServerProcess server(options);
  server.start();
  ASSERT_EQ(server.request("create table t alias #0## { field title alias #0## : text"
                           " { index p #12#words-prefix#; };"
                           " group g alias #0## { field f alias #0## : text"
                           " { index w #5#words#; }; }; };"),
            "OK\r\n");
  // "abcdefghij" makes 11 keys in the prefix index; each word of a block one
  // more in the group's index: the keys of all indexes count together.
  auto document = [](int words) {
    string text = "document { field title = #10#abcdefghij#;";
    for (int block = 0; block < words; block += 10) {
      string f;
      for (int i = block; i < words && i < block + 10; ++i) f += "w" + std::to_string(i) + " ";
      text += " group g { field f = " + quotedValue(f) + "; };";
    }
    return text + " }";
  };
  ASSERT_EQ(server.request("add " + document(89) + " to table t;"), "OK\r\ndocument 0\r\n");

  const string refused = server.request("add " + document(90) + " to table t replacing 0;");
  EXPECT_EQ(refused.rfind("ERROR\r\n", 0), 0u) << vorl::displayText(refused);
  EXPECT_TRUE(vorl::displayText(refused).ends_with(
      ": число ключей индексов документа превышает предел 100"))
      << vorl::displayText(refused);
  // Nothing of it was stored: no number taken, document 0 not replaced, no key.
  EXPECT_EQ(server.request("get table t length;"), "OK\r\n1\r\n1\r\n");
  EXPECT_EQ(keyCount(server, "t.g.f.w", " including updated"), 89u);
  EXPECT_EQ(server.request("add " + document(89) + " to table t replacing 0;"),
            "OK\r\ndocument 1\r\n");

  // A server without the option takes the same document.
  server.stop();
  e2e::ServerProcess plain;
  plain.start();
  ASSERT_EQ(plain.request("create table t alias #0## { field title alias #0## : text"
                          " { index p #12#words-prefix#; };"
                          " group g alias #0## { field f alias #0## : text"
                          " { index w #5#words#; }; }; };"),
            "OK\r\n");
  EXPECT_EQ(plain.request("add " + document(90) + " to table t;"), "OK\r\ndocument 0\r\n");
}

// A double field with a whole index holding -0.0, 0.0, -0 and two others.
const char kCreateD[] =
    "create table d alias #0## { field x alias #0## : double null { index i #5#whole#; }; };";

const std::pair<string, Numbers> kZeroConditions[] = {
    {"x.i = #3#0.0#", {0, 1, 4}},
    {"x.i = #4#-0.0#", {0, 1, 4}},
    {"x.i < #3#0.0#", {2}},
    {"x.i <= #3#0.0#", {0, 1, 2, 4}},
    {"x.i > #3#0.0#", {3}},
    {"x.i >= #4#-0.0#", {0, 1, 3, 4}},
    {"x.i <> #3#0.0#", {2, 3}},
    {"x.i range #3#0.0# to #3#1.0#", {0, 1, 4}},
    {"x.i range #4#-2.0# to #4#-0.0#", {0, 1, 2, 4}},
    {"x.i range #4#-2.0# to #4#-1.0#", {2}},
};

string addD(const string& x, const string& tail = "") {
  return "add document { field x = " + quotedValue(x) + "; } to table d" + tail + ";";
}

TEST(IndexKeys, MinusZeroAndZeroAreOneValueOfADoubleIndex) {
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreateD), "OK\r\n");
  for (const char* x : {"-0.0", "0.0", "-1.5", "2.5", "-0."}) {
    ASSERT_EQ(server.request(addD(x)).rfind("OK\r\n", 0), 0u) << x;
  }
  for (const auto& [condition, expected] : kZeroConditions) {
    EXPECT_EQ(found(server, "select from d where " + condition + ";"), expected) << condition;
  }
  EXPECT_EQ(keyCount(server, "d.x.i"), 3u);
}

// Builds, in this process and before the server starts, the tables as an
// earlier server wrote them: words-substr keys from every letter of a long
// word and a key of its own for -0.0.
void writeAsAnEarlierServer(const e2e::ServerProcess& server, const std::vector<string>& statements) {
  table_documents::enterUnderEarlierRuleForTesting(true);
  {
    Parser parser(ServerPaths::forFolder(server.folder()));
    for (const string& statement : statements) {
      StringBuffer answer;
      int code = 0;
      parser.execute("User: admin\r\nPassword: " + server.adminPassword() + "\r\n" + statement,
                     answer, code);
      EXPECT_EQ(answer.substr(0, 4), "OK\r\n") << statement;
    }
    EXPECT_TRUE(parser.saveAll());
  }
  table_documents::enterUnderEarlierRuleForTesting(false);
}

TEST(IndexKeys, AnIndexWrittenByAnEarlierServerStaysCorrectWhileItsDocumentsAreReplaced) {
  e2e::ServerProcess server;
  const string word = longWord(600, 11), kept = longWord(600, 12);
  auto add = [](const string& title, const string& x, const string& tail = "") {
    return "add document { field title = " + quotedValue(title) + "; field x = " + quotedValue(x) +
           "; } to table e" + tail + ";";
  };
  writeAsAnEarlierServer(
      server, {"create table e alias #0## { field title alias #0## : text"
               " { index z #12#words-substr#; };"
               " field x alias #0## : double null { index i #5#whole#; }; };",
               add(word, "-0.0"), add("short words", "0.0"), add("other", "-0.0"),
               add(kept, "1.0")});
  server.start();
  auto where = [&](const string& condition, const string& versions = "") {
    return found(server, "select " + versions + "from e where " + condition + ";");
  };
  const string late = quotedValue(word.substr(500, 20)), lateKept = quotedValue(kept.substr(500, 20));

  EXPECT_EQ(where("x.i = #3#0.0#"), (Numbers{0, 1, 2}));
  EXPECT_EQ(where("x.i < #3#0.0#"), Numbers{});
  EXPECT_EQ(where("x.i >= #3#0.0#"), (Numbers{0, 1, 2, 3}));
  EXPECT_EQ(where("x.i <> #3#0.0#"), Numbers{3});
  EXPECT_EQ(where("title.z = " + late), Numbers{0});

  ASSERT_EQ(server.request(add(word, "-0.0", " replacing 0")), "OK\r\ndocument 4\r\n");
  ASSERT_EQ(server.request(add("other", "2.0", " replacing 2")), "OK\r\ndocument 5\r\n");
  ASSERT_EQ(server.request(add("short words", "0.0", " replacing 1")), "OK\r\ndocument 6\r\n");

  // The replaced versions left every key they were entered under.
  EXPECT_EQ(where("title.z = " + late), Numbers{});
  EXPECT_EQ(where("title.z = " + late, "only updated "), Numbers{0});
  EXPECT_EQ(where("title.z = " + quotedValue(word.substr(0, 30))), Numbers{4});
  EXPECT_EQ(where("x.i = #3#0.0#"), (Numbers{4, 6}));
  EXPECT_EQ(where("x.i = #3#0.0#", "only updated "), (Numbers{0, 1, 2}));
  EXPECT_EQ(where("x.i < #3#0.0#", "only updated "), Numbers{});
  EXPECT_EQ(where("x.i > #3#0.0#"), (Numbers{3, 5}));
  // The document left alone keeps what the earlier server entered.
  EXPECT_EQ(where("title.z = " + lateKept), Numbers{3});

  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  server.stop();
  EXPECT_EQ(server.checkConsistency(), "");
}

}  // namespace
