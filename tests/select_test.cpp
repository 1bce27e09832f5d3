// `select` seen by a client of the real server over TCP: every test on every
// index kind it allows, and/or with parentheses, the version filters with
// their rights, the refusals, and text folding of Cyrillic words.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/test_texts.h"
#include "client/answer_text.h"
#include "base/codepage.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;
using Numbers = std::vector<uint32_t>;

// One user record; SetUpTestSuite joins several of them into the text of `set users`.
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

// The request body for a named user: the credential lines, then the statement.
string body(const string& user, const string& password, const string& statement) {
  return "User: " + user + "\r\nPassword: " + password + "\r\n" + statement;
}

// The message of an error answer without its position, in UTF-8; "" for
// an answer that is no error.
string errorMessage(const string& answer) {
  // Strips "ERROR\r\n", converts the rest from cp866 to UTF-8, and drops everything up to the
  // first ": ", which is the position prefix. Text without ": " is returned whole.
  if (answer.rfind("ERROR\r\n", 0) != 0) return "";
  const string text = codepage::cp866ToUtf8(answer.substr(7));
  const size_t colon = text.find(": ");
  return colon == string::npos ? text : text.substr(colon + 2);
}

// s: a text field with every index kind, the typed fields with whole
// indexes, and a group with a text field.
const string kCreateS =
    "create table s alias #0## {"
    " field title alias #0## : text { index w #5#whole#; index ws #5#words#;"
    "   index wp #12#words-prefix#; index wx #12#words-suffix#; index wz #12#words-substr#;"
    "   index wn #11#words-near1#; };"
    " field n alias #0## : int64 null { index i #5#whole#; };"
    " field d alias #0## : double null { index i #5#whole#; };"
    " field day alias #0## : date null { index i #5#whole#; };"
    " field tm alias #0## : time null { index i #5#whole#; };"
    " field dt alias #0## : datetime null { index i #5#whole#; };"
    " field b alias #0## : binary null { };"
    " group g alias #0## { field f alias #0## : text { index i #5#whole#; }; }; };";

// An empty optional is written as null; each groups entry becomes one block of g.
struct RowOfS {
  string title;
  std::optional<string> n, d, day, tm, dt;
  std::vector<string> groups;
};

string valueOrNull(const std::optional<string>& value) { return value ? quotedValue(*value) : "null"; }

// b is always written as null.
string addS(const RowOfS& row) {
  string text = "add document { field title = " + quotedValue(row.title) + "; field n = " +
                valueOrNull(row.n) + "; field d = " + valueOrNull(row.d) + "; field day = " +
                valueOrNull(row.day) + "; field tm = " + valueOrNull(row.tm) +
                "; field dt = " + valueOrNull(row.dt) + "; field b = null;";
  for (const string& f : row.groups) text += " group g { field f = " + quotedValue(f) + "; };";
  return text + " } to table s;";
}

// Documents 0 to 4 of s.
const RowOfS kRowsOfS[] = {
    {"Red fox jumps", "-5", "-2.5", "01.02.2003", "07:05:09", "01.02.2003 07:05:09", {"alpha"}},
    {"Brown fox", "0", "0.0", "15.06.1999", "12:00:00", "15.06.1999 12:00:00", {"beta", "gamma"}},
    {"lazy dog", "7", "1.5", "31.12.2010", "23:59:59", "31.12.2010 23:59:59", {}},
    {"Red dog", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
     {"alpha", "beta"}},
    {"fox", "100", "1000.0", "01.01.2020", "00:00", "01.01.2020 00:00", {"delta"}},
};

// One server is shared by the whole suite. Tests that need other data create their own tables (r,
// c) and leave s untouched.
class SelectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::ServerProcess>();
    server_->start();
    // Users at levels 0 to 4; admin keeps the server's own admin password.
    const string users = record("admin", server_->adminPassword(), 4) + record("nobody", "z", 0) +
                         record("reader", "r", 1) + record("writer", "w", 2) +
                         record("designer", "d", 3);
    ASSERT_EQ(server_->request("set users " + quotedValue(users) + ";"), "OK\r\n");
    ASSERT_EQ(server_->request(kCreateS), "OK\r\n");
    // Rows are added in order, so kRowsOfS[i] becomes document i; each answer must start with
    // "OK\r\ndocument ".
    for (const RowOfS& row : kRowsOfS) {
      const string answer = server_->request(addS(row));
      ASSERT_EQ(answer.rfind("OK\r\ndocument ", 0), 0u) << addS(row) << vorl::displayText(answer);
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Opens a new client per call, using the passwords set in SetUpTestSuite; map::at throws for any
  // other user name.
  static string as(const string& user, const string& statement) {
    static const std::map<string, string> passwords = {
        {"nobody", "z"}, {"reader", "r"}, {"writer", "w"}, {"designer", "d"}};
    return server_->client().send(body(user, passwords.at(user), statement)).text;
  }
  static string admin(const string& statement) { return server_->request(statement); }

  // The documents a select finds; fails the test on any other answer.
  static Numbers found(const string& statement) {
    // If decoding fails, the EXPECT fails and whatever numbers holds is returned, so the calling
    // test goes on.
    const string answer = admin(statement);
    Numbers numbers;
    EXPECT_TRUE(vorl::decodeSelectAnswer(answer, numbers)) << statement << "\n" << vorl::displayText(answer);
    return numbers;
  }
  static Numbers where(const string& condition, const string& table = "s") {
    return found("select from " + table + " where " + condition + ";");
  }

  static std::unique_ptr<e2e::ServerProcess> server_;
};

std::unique_ptr<e2e::ServerProcess> SelectTest::server_;

TEST_F(SelectTest, EachTestOnEachIndexKindItAllows) {
  // Worked cases: "title.w < c" finds only BROWN FOX, since FOX folds to a key above "C". The
  // range "b" to "lazy dog" includes LAZY DOG, which equals its upper bound. n.i <> 0 skips the
  // null n of document 3. g.f.i prefix "" skips document 2, which has no blocks. For wn, word
  // order matters and one word between is accepted.
  const std::pair<string, Numbers> cases[] = {
      // = on every kind of a text field; values are folded like the text.
      {"title.w = #13#red FOX jumps#", {0}},
      {"title.w = #3#fox#", {4}},
      {"title.ws = #3#Fox#", {0, 1, 4}},
      {"title.wp = #2#fo#", {0, 1, 4}},
      {"title.wp = #0##", {0, 1, 2, 3, 4}},
      {"title.wx = #2#OG#", {2, 3}},
      {"title.wz = #2#az#", {2}},
      {"title.wn = #7#red fox#", {0}},
      {"title.wn = #9#red jumps#", {0}},
      {"title.wn = #7#fox red#", {}},
      {"g.f.i = #5#alpha#", {0, 3}},
      // Comparisons on whole indexes of every type.
      {"title.w < #1#c#", {1}},
      {"title.w >= #4#lazy#", {0, 2, 3}},
      {"title.w range #1#b# to #8#lazy dog#", {1, 2, 4}},
      {"n.i < #1#0#", {0}},
      {"n.i <= #1#0#", {0, 1}},
      {"n.i <> #1#0#", {0, 2, 4}},
      {"n.i >= #1#7#", {2, 4}},
      {"n.i > #1#7#", {4}},
      {"n.i > #1#6#", {2, 4}},
      {"n.i = #3#100#", {4}},
      {"n.i range #2#-5# to #1#7#", {0, 1, 2}},
      {"d.i < #3#0.0#", {0}},
      {"d.i >= #3#1.5#", {2, 4}},
      {"d.i range #4#-3.0# to #3#1.5#", {0, 1, 2}},
      {"d.i = #4#-2.5#", {0}},
      {"day.i < #10#01.01.2003#", {1}},
      {"day.i >= #10#01.02.2003#", {0, 2, 4}},
      {"day.i range #10#01.01.2000# to #10#31.12.2010#", {0, 2}},
      {"tm.i > #8#12:00:00#", {2}},
      {"tm.i <= #8#07:05:09#", {0, 4}},
      {"tm.i <> #5#00:00#", {0, 1, 2}},
      {"dt.i range #19#01.01.2000 00:00:00# to #16#01.01.2020 00:00#", {0, 2, 4}},
      {"dt.i < #16#01.01.2000 00:00#", {1}},
      {"g.f.i <> #5#alpha#", {1, 3, 4}},
      // prefix on whole and words indexes of text.
      {"title.w prefix #3#red#", {0, 3}},
      {"title.w prefix #0##", {0, 1, 2, 3, 4}},
      {"title.ws prefix #1#f#", {0, 1, 4}},
      {"title.ws prefix #2#ju#", {0}},
      {"g.f.i prefix #0##", {0, 1, 3, 4}},
  };
  // The condition goes into the failure message so that a failing case can be identified.
  for (const auto& [condition, expected] : cases) EXPECT_EQ(where(condition), expected) << condition;
}

TEST_F(SelectTest, CombinationsOfTests) {
  // Two = on the same index joined by or: document 0 has both words.
  EXPECT_EQ(where("title.ws = #3#red# or title.ws = #3#fox#"), (Numbers{0, 1, 3, 4}));
  // and binds tighter than or: red or (fox and dog).
  EXPECT_EQ(where("title.ws = #3#red# or title.ws = #3#fox# and title.ws = #3#dog#"),
            (Numbers{0, 3}));
  // Document 3 ("Red dog") is the only one with dog and either red or fox.
  EXPECT_EQ(where("(title.ws = #3#red# or title.ws = #3#fox#) and title.ws = #3#dog#"),
            (Numbers{3}));
  // Document 0 fails n > -1 because its n is -5. Document 1 has block beta, and document 4 has d =
  // 1000.
  EXPECT_EQ(where("title.ws = #3#fox# and n.i > #2#-1# and (g.f.i = #4#beta# or d.i > #2#1.#)"),
            (Numbers{1, 4}));
  // Ranges with their bounds reversed find nothing.
  EXPECT_EQ(where("n.i range #1#7# to #2#-5#"), Numbers{});
  // Reversed bounds on a whole text index also match nothing.
  EXPECT_EQ(where("title.w range #1#z# to #1#a#"), Numbers{});
  // No match answers the count 0 and nothing after it.
  EXPECT_EQ(admin("select from s where title.ws = #3#cat#;"), "OK\r\n0\r\n");
  // The binary answer: count, then little-endian 32-bit numbers.
  EXPECT_EQ(admin("select from S WHERE title.ws = #3#DOG#;"),
            string("OK\r\n2\r\n\x02\0\0\0\x03\0\0\0", 15));
}

TEST_F(SelectTest, Refusals) {
  const std::pair<string, string> cases[] = {
      {"select from nope where n.i = #1#1#;", "таблица nope не найдена"},
      {"select from s where x.i = #1#1#;", "имя x не принадлежит ни полю, ни группе таблицы s"},
      {"select from s where g.i = #1#1#;", "имя i не принадлежит полю группы s.g"},
      {"select from s where n.x = #1#1#;", "имя x не принадлежит индексу поля s.n"},
      {"select from s where g.f.x = #1#1#;", "имя x не принадлежит индексу поля s.g.f"},
      {"select from s where n.i = #1#x#;", "значение не соответствует типу поля s.n"},
      {"select from s where day.i range #10#01.01.2000# to #3#now#;",
       "значение не соответствует типу поля s.day"},
      {"select from s where title.ws < #1#a#;", "операция '<' применима только к индексам whole"},
      {"select from s where title.ws <= #1#a#;", "операция '<=' применима только к индексам whole"},
      {"select from s where title.wp <> #1#a#;", "операция '<>' применима только к индексам whole"},
      {"select from s where title.wx >= #1#a#;", "операция '>=' применима только к индексам whole"},
      {"select from s where title.wn > #1#a#;", "операция '>' применима только к индексам whole"},
      {"select from s where n.i prefix #1#1#;",
       "операция prefix применима только к индексам whole или words полей типа text"},
      {"select from s where title.wz prefix #1#a#;",
       "операция prefix применима только к индексам whole или words полей типа text"},
      {"select from s where title.ws range #1#a# to #1#b#;",
       "операция range применима только к индексам whole"},
      {"select from s where;", "ожидается имя поля или группы получено ';'"},
      {"select from s where n.i like #1#1#;", "ожидается range получено like"},
      {"select from s where n.i = 1;", "ожидается строка получено <число>"},
      {"select from s where n.i = #1#1#", "ожидается ';' получено <конец текста>"},
      {"select from s where (n.i = #1#1#;", "ожидается ')' получено ';'"},
      {"select updated from s where n.i = #1#1#;", "ожидается from получено updated"},
      {"select only from s where n.i = #1#1#;", "ожидается updated получено from"},
      {"select from 5 where n.i = #1#1#;", "ожидается имя таблицы получено <число>"},
      {"select from s n.i = #1#1#;", "ожидается where получено n"},
  };
  for (const auto& [statement, message] : cases) EXPECT_EQ(errorMessage(admin(statement)), message) << statement;
  // The empty condition, with its position.
  EXPECT_EQ(vorl::displayText(admin("select from s where;")),
            "ERROR\r\nОшибка в строке 3 столбце 20: ожидается имя поля или группы получено ';'");
  // Parentheses nested beyond the bound are refused, however deep.
  for (size_t depth : {size_t(65), size_t(200000)}) {
    // Depths 65 and 200000 are both refused with the same message, while 64 is still answered
    // below, so the bound is 64.
    const string statement = "select from s where " + string(depth, '(') + "n.i = #1#0#" +
                             string(depth, ')') + ";";
    EXPECT_EQ(errorMessage(admin(statement)), "слишком глубокая вложенность скобок в условии");
  }
  EXPECT_EQ(where(string(64, '(') + "n.i = #1#0#" + string(64, ')')), (Numbers{1}));
  // The server still answers.
  EXPECT_EQ(where("n.i = #1#0#"), (Numbers{1}));
}

TEST_F(SelectTest, Rights) {
  const string plain = "select from s where n.i = #1#0#;";
  // Level 0 is refused even a plain select.
  EXPECT_EQ(errorMessage(as("nobody", plain)), "у пользователя недостаточно прав для выполнения этого запроса");
  // Level 0 is refused before the statement is read any further.
  EXPECT_EQ(errorMessage(as("nobody", "select ;")), "у пользователя недостаточно прав для выполнения этого запроса");
  Numbers numbers;
  // Level 1 may run a plain select.
  EXPECT_TRUE(vorl::decodeSelectAnswer(as("reader", plain), numbers));
  EXPECT_EQ(numbers, Numbers{1});
  // Both version filters are refused at level 2 and allowed at level 3.
  for (const char* filter : {"including updated", "only updated"}) {
    const string statement = string("select ") + filter + " from s where n.i = #1#0#;";
    EXPECT_EQ(errorMessage(as("writer", statement)),
              "у пользователя недостаточно прав для выполнения этого запроса")
        << statement;
    EXPECT_TRUE(vorl::decodeSelectAnswer(as("designer", statement), numbers)) << statement;
  }
}

TEST_F(SelectTest, VersionFilters) {
  // Document 2 replaces document 0, so the default filter sees documents 1 and 2, "only updated"
  // sees 0, and "including updated" sees all three.
  ASSERT_EQ(admin("create table r alias #0## { field t alias #0## : text { index ws #5#words#; };"
                  " field n alias #0## : int64 { index i #5#whole#; }; };"),
            "OK\r\n");
  ASSERT_EQ(admin("add document { field t = #9#old words#; field n = #1#1#; } to table r;"),
            "OK\r\ndocument 0\r\n");
  ASSERT_EQ(admin("add document { field t = #5#other#; field n = #1#5#; } to table r;"),
            "OK\r\ndocument 1\r\n");
  ASSERT_EQ(admin("add document { field t = #9#new words#; field n = #1#2#; } to table r"
                  " replacing 0;"),
            "OK\r\ndocument 2\r\n");
  const std::tuple<string, string, Numbers> cases[] = {
      {"", "t.ws = #3#old#", {}},
      {"", "t.ws = #3#new#", {2}},
      {"", "t.ws = #5#words#", {2}},
      {"", "n.i < #2#10#", {1, 2}},
      // The replaced version is found by its old value, not by its new one.
      {"only updated", "t.ws = #3#old#", {0}},
      {"only updated", "t.ws = #3#new#", {}},
      {"only updated", "n.i = #1#1#", {0}},
      {"only updated", "n.i >= #1#0#", {0}},
      {"only updated", "t.ws prefix #0##", {0}},
      {"including updated", "t.ws = #5#words#", {0, 2}},
      {"including updated", "n.i <> #1#2#", {0, 1}},
      {"including updated", "t.ws = #3#old# or n.i = #1#5#", {0, 1}},
  };
  for (const auto& [filter, condition, expected] : cases) {
    EXPECT_EQ(found("select " + filter + " from r where " + condition + ";"), expected)
        << filter << " " << condition;
  }
}

TEST_F(SelectTest, CyrillicWordsAreFoldedInCp1251) {
  const auto cp = [](const string& utf8) { return codepage::utf8ToCp1251(utf8); };
  ASSERT_EQ(admin("create table c alias #0## { field t alias #0## : text {"
                  " index w #5#whole#; index ws #5#words#; }; };"),
            "OK\r\n");
  // The texts are sent as cp1251 bytes and become documents 0, 1 and 2.
  for (const char* text : {"ЁЛКА-ПАЛКА", "Ель зелёная", "дом у ЕЛИ"}) {
    ASSERT_EQ(admin("add document { field t = " + quotedValue(cp(text)) + "; } to table c;").rfind("OK", 0),
              0u);
  }
  // "ел" and "ёл" both find all three documents, so case and those two letters fold alike. The
  // words index splits ЁЛКА-ПАЛКА at the hyphen, so "палка" is found, while the whole index keeps
  // the hyphen, so the prefix "елка-п" matches it.
  const std::pair<string, Numbers> cases[] = {
      {"t.ws prefix " + quotedValue(cp("ел")), {0, 1, 2}},
      {"t.ws prefix " + quotedValue(cp("ёл")), {0, 1, 2}},
      {"t.ws prefix " + quotedValue(cp("ЁЛК")), {0}},
      {"t.ws = " + quotedValue(cp("зеленая")), {1}},
      {"t.ws = " + quotedValue(cp("палка")), {0}},
      {"t.w prefix " + quotedValue(cp("елка-п")), {0}},
      {"t.w = " + quotedValue(cp("ель ЗЕЛЕНАЯ")), {1}},
      {"t.ws prefix " + quotedValue(cp("до")), {2}},
  };
  for (const auto& [condition, expected] : cases) {
    // Converted back to UTF-8 so that the failure message is readable.
    EXPECT_EQ(where(condition, "c"), expected) << codepage::cp1251ToUtf8(condition);
  }
}

// Selects asked between adds and replacements see every write at once, in
// all three version filters (the index searches its unwritten entries where
// they are), and see the same after the server is killed and replays its
// log, and after a commit.
TEST(SelectBetweenWrites, SeesEveryWriteInAllFiltersAndAfterAKill) {
  e2e::ServerProcess server;
  server.start();
  // One connection for all requests: new ones are accepted at a bounded rate.
  std::optional<vorl::Client> client(server.client());
  const auto ask = [&](const string& statement) { return client->request(statement).text; };
  ASSERT_EQ(ask("create table m alias #0## { field t alias #0## : text {"
                           " index ws #5#words#; };"
                           " field n alias #0## : int64 { index i #5#whole#; }; };"),
            "OK\r\n");
  const std::vector<string> words = {"ant", "bee", "cat", "cow", "dog", "eel", "elk"};
  std::mt19937 random(2212);
  std::vector<std::set<string>> titles;  // words of each document
  std::vector<int64_t> values;
  std::vector<bool> replaced;
  // The same filter rule as the oracle; scanning in number order gives the ascending order of a
  // select answer.
  const auto expected = [&](int filter, const std::function<bool(size_t)>& matches) {
    Numbers out;
    for (size_t d = 0; d < titles.size(); ++d) {
      const bool counts = filter == 1 || (filter == 0 ? !replaced[d] : replaced[d]);
      if (counts && matches(d)) out.push_back(static_cast<uint32_t>(d));
    }
    return out;
  };
  const char* const filters[] = {"", "including updated ", "only updated "};
  const auto checkSelects = [&](const string& when) {
    for (int filter = 0; filter < 3; ++filter) {
      const string& word = words[random() % words.size()];
      const string prefix = word.substr(0, 1);
      // The range is inclusive and 10 wide, with low from 0 to 39 against values from 0 to 49.
      const int64_t low = static_cast<int64_t>(random() % 40), high = low + 10;
      const std::tuple<string, std::function<bool(size_t)>> cases[] = {
          {"t.ws = " + quotedValue(word), [&](size_t d) { return titles[d].count(word) > 0; }},
          {"t.ws prefix " + quotedValue(prefix),
           [&](size_t d) {
             for (const string& w : titles[d]) {
               if (w.rfind(prefix, 0) == 0) return true;
             }
             return false;
           }},
          {"n.i range " + quotedValue(std::to_string(low)) + " to " +
               quotedValue(std::to_string(high)),
           [&](size_t d) { return values[d] >= low && values[d] <= high; }},
      };
      for (const auto& [condition, matches] : cases) {
        const string statement = "select " + string(filters[filter]) + "from m where " + condition + ";";
        Numbers got;
        const string answer = ask(statement);
        ASSERT_TRUE(vorl::decodeSelectAnswer(answer, got)) << statement << "\n" << vorl::displayText(answer);
        ASSERT_EQ(got, expected(filter, matches)) << when << ": " << statement;
      }
    }
  };
  // Each step adds a document of 3 random words (repeats collapse in the set) and a value from 0
  // to 49. One step in three also names an earlier document to replace, unless it was already
  // replaced. Documents are numbered consecutively, so the expected number equals titles.size().
  for (int step = 0; step < 120; ++step) {
    std::set<string> title;
    string text;
    for (int w = 0; w < 3; ++w) {
      const string& word = words[random() % words.size()];
      title.insert(word);
      text += (w ? " " : "") + word;
    }
    const int64_t value = static_cast<int64_t>(random() % 50);
    string tail;
    if (random() % 3 == 0 && !titles.empty()) {
      const size_t victim = random() % titles.size();
      if (!replaced[victim]) {
        tail = " replacing " + std::to_string(victim);
        // Marked before the add is confirmed; if the add fails, the assertion ends the test
        // anyway.
        replaced[victim] = true;
      }
    }
    ASSERT_EQ(ask("add document { field t = " + quotedValue(text) + "; field n = " +
                             quotedValue(std::to_string(value)) + "; } to table m" + tail + ";"),
              "OK\r\ndocument " + std::to_string(titles.size()) + "\r\n");
    titles.push_back(title);
    values.push_back(value);
    // The new version itself starts as not replaced.
    replaced.push_back(false);
    checkSelects("step " + std::to_string(step));
    // The commit at step 40 means the kills at steps 49 and 99 each leave writes made after it,
    // which must come back by replay.
    if (step == 40) {
      ASSERT_EQ(ask("commit;"), "OK\r\n");
    }
    if (step % 50 == 49) {
      // The connection is dropped before the kill; a new one is opened once the server has started
      // again.
      client.reset();
      server.kill();
      server.start();
      client.emplace(server.client());
      checkSelects("after the kill at step " + std::to_string(step));
    }
  }
  // A final commit, after which every filter must still give the same answers.
  ASSERT_EQ(ask("commit;"), "OK\r\n");
  checkSelects("after the commit");
}

}  // namespace
