// Tables seen by a client of the real server over TCP: `create`, `drop`,
// `add` with and without `replacing`, and every form of `get`, with their
// exact answers, errors and access levels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;
using test_texts::oem;

using std::string;

string error(int line, int column, const string& messageUtf8) {
  return "ERROR\r\n" + oem("Ошибка в строке " + std::to_string(line) + " столбце " +
                           std::to_string(column) + ": " + messageUtf8);
}

// The scanner's column at byte `offset` of a one-line statement: the bytes
// inside quoted values do not count.
int columnAt(const string& statement, size_t offset) {
  // Each byte before `offset` counts as one column, except inside a quoted value written as
  // #length#bytes#. There the opening '#', the length digits and the second '#' count, the value
  // bytes are skipped, and the closing '#' counts. For example, in "a #3#fox# b" with offset 11
  // the column is 8: the seven bytes of "#3#fox#" give four columns.
  int column = 0;
  for (size_t i = 0; i < offset; ++i) {
    ++column;
    // Only a '#' followed by a digit opens a quoted value; any other '#' is an ordinary one-column
    // byte.
    if (statement[i] != '#' || i + 1 >= statement.size() || !isdigit(statement[i + 1])) continue;
    size_t end = statement.find('#', i + 1);
    // Adds the columns of the length digits and the second '#'. The opening '#' was counted just
    // above.
    column += static_cast<int>(end - i);
    // Jumps to the last value byte, so the loop's ++i lands on the closing '#' and counts it. With
    // length 0, as in "#0##", i stays on the second '#'.
    i = end + std::stoul(statement.substr(i + 1, end - i - 1));
    // An offset that falls inside a value stops the count at the value's header.
    if (i >= offset) break;
  }
  return column;
}

// The error of a one-line statement reported where the scanner stops: at its
// last character.
string errorAtEnd(const string& statement, const string& messageUtf8) {
  return error(3, columnAt(statement, statement.size()), messageUtf8);
}

// The error reported while the scanner stands on the token before `at` (its
// position is the character where `at` begins).
string errorBefore(const string& statement, const string& at, const string& messageUtf8) {
  // find gives the 0-based byte of `at`; adding 1 makes the column 1-based. For "drop table
  // nosuch;" and ";", the offset is 18, the column of the ';'.
  return error(3, columnAt(statement, statement.find(at) + 1), messageUtf8);
}

// One entry of the users text for `set users`. Every line ends in CRLF, so entries can simply be
// appended to one another.
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

string body(const string& user, const string& password, const string& statement) {
  return "User: " + user + "\r\nPassword: " + password + "\r\n" + statement;
}

// Table t has: an indexed text field; a nullable int64 field with a whole index; and a group g
// holding an indexed text field f and a nullable, unindexed text field x.
const string kCreateT =
    "create table t alias #1#T# {"
    " field title alias #5#Title# : text { index w #5#words#; };"
    " field n alias #0## : int64 null { index i #5#whole#; };"
    " group g alias #0## { field f alias #0## : text { index f #5#whole#; };"
    " field x alias #0## : text null { }; }; };";

// The printed structure of kCreateT: one member per line, three spaces of indent per level, CRLF
// endings. x prints with an empty body because it has no index. The catalog test also sends this
// text back as a `create` statement.
const string kStructureT =
    "table t alias #1#T# {\r\n"
    "   field title alias #5#Title# : text {\r\n"
    "      index w #5#words#;\r\n"
    "   };\r\n"
    "   field n alias #0## : int64 null {\r\n"
    "      index i #5#whole#;\r\n"
    "   };\r\n"
    "   group g alias #0## {\r\n"
    "      field f alias #0## : text {\r\n"
    "         index f #5#whole#;\r\n"
    "      };\r\n"
    "      field x alias #0## : text null {\r\n"
    "      };\r\n"
    "   };\r\n"
    "};\r\n";

// A document of t in request form and in its stored (printed) form.
struct Document {
  string request;
  string stored;
};

// The request writes "Field TITLE" and "G" in mixed case, and gives the first g block as x then f.
// The stored form shows every name in lower case, and each group block keeps the member order it
// was given: x, f in the first block, f, x in the second.
Document documentOfT(const string& title) {
  return {"document { Field TITLE = " + quotedValue(title) +
              "; field n = null;"
              " group g { field x = #1#x#; field f = #3#one#; };"
              " group G { field f = #3#two#; field x = null; }; }",
          "document {\r\n"
          "   field title = " + quotedValue(title) + ";\r\n"
          "   field n = null;\r\n"
          "   group g {\r\n"
          "      field x = #1#x#;\r\n"
          "      field f = #3#one#;\r\n"
          "   };\r\n"
          "   group g {\r\n"
          "      field f = #3#two#;\r\n"
          "      field x = null;\r\n"
          "   };\r\n"
          "};\r\n"};
}

string addT(const string& title, const string& tail = "") {
  // `tail` goes between the table name and the ';', for example " replacing 5".
  return "add " + documentOfT(title).request + " to table t" + tail + ";";
}

// The creation times a meta text written between `before` and `after` may hold.
std::set<string> creationTimes(std::time_t before, std::time_t after) {
  // One text per whole second from `before` to `after`, both included, so a time written in the
  // same second as either bound is accepted.
  std::set<string> times;
  for (std::time_t t = before; t <= after; ++t) {
    std::tm utc{};
    // The times are formatted in UTC, in the 19-character shape that the #19# marker announces.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &utc);
    times.insert(text);
  }
  return times;
}

// Splits a meta text at its creation time: the text with the time cut out,
// and the time.
std::pair<string, string> cutCreationTime(const string& meta) {
  const string marker = "creationtime = #19#";
  const size_t at = meta.find(marker);
  // With no marker, or fewer than 19 bytes after it, the text is returned whole with an empty
  // time, so a comparison against an expected meta fails visibly.
  if (at == string::npos || meta.size() < at + marker.size() + 19) return {meta, ""};
  const size_t from = at + marker.size();
  // The cut keeps the marker and the rest of the text. "creationtime = #19#" plus 19 time bytes
  // and the closing '#' becomes "creationtime = #19##", the form metaWithoutTime writes.
  return {meta.substr(0, from) + meta.substr(from + 19), meta.substr(from, 19)};
}

// `replaced` is "none" for a first version. The replacedby line appears only once a later version
// names this one.
string metaWithoutTime(const string& user, const string& replaced, const string& replacedBy = "") {
  string text = "document {\r\n   usercreated = " + quotedValue(user) +
                ";\r\n   creationtime = #19##;\r\n   replaced = " + quotedValue(replaced) + ";\r\n";
  if (!replacedBy.empty()) text += "   replacedby = " + quotedValue(replacedBy) + ";\r\n";
  return text + "};\r\n";
}

// One server holding table t and users of every level.
class TablesTest : public ::testing::Test {
 protected:
  // One server for every TablesTest: all of them share t and its document numbering, so each uses
  // the numbers its own adds return rather than literals.
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::ServerProcess>();
    server_->start();
    // Levels 1 to 4 go to reader, writer, designer and admin. AccessLevels relies on this order.
    const string users = record("admin", server_->adminPassword(), 4) + record("reader", "r", 1) +
                         record("writer", "w", 2) + record("designer", "d", 3);
    // ASSERT_EQ inside SetUpTestSuite only returns from this function; a failure here shows up in
    // the tests that then run against an incomplete server.
    ASSERT_EQ(server_->request("set users " + quotedValue(users) + ";"), "OK\r\n");
    ASSERT_EQ(server_->request(kCreateT), "OK\r\n");
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Builds the request body by hand with the user's password and sends it through a fresh client.
  // A user outside the map makes `at` throw std::out_of_range.
  static string as(const string& user, const string& statement) {
    static const std::map<string, string> passwords = {
        {"reader", "r"}, {"writer", "w"}, {"designer", "d"}};
    return server_->client().send(body(user, passwords.at(user), statement)).text;
  }
  // Statements sent through server_->request, the same path that set the users and created t.
  static string admin(const string& statement) { return server_->request(statement); }

  // Adds a document of t; its number.
  static string add(const string& title, const string& tail = "") {
    // An accepted add answers "OK\r\ndocument N\r\n". The prefix is checked with rfind at position
    // 0.
    const string answer = admin(addT(title, tail));
    EXPECT_EQ(answer.rfind("OK\r\ndocument ", 0), 0u) << answer;
    // Skips the 13 bytes of "OK\r\ndocument " and the trailing CRLF. For example, "OK\r\ndocument
    // 42\r\n" has 17 bytes and gives substr(13, 2), "42".
    return answer.substr(13, answer.size() - 15);
  }

  static std::unique_ptr<e2e::ServerProcess> server_;
};

// Out-of-class definition of the static server pointer shared by the suite.
std::unique_ptr<e2e::ServerProcess> TablesTest::server_;

TEST_F(TablesTest, AddedDocumentReadsBackNormalisedWithItsVersionData) {
  // The add lies between these two second-resolution readings, so the stored creation time must be
  // one of the seconds in that range.
  const std::time_t before = std::time(nullptr);
  const string number = add("Red fox");
  const std::time_t after = std::time(nullptr);
  const string get = "get document " + number + " from table t";
  EXPECT_EQ(admin(get + ";"), "OK\r\n" + documentOfT("Red fox").stored);
  // The length form answers the byte size of the stored, printed document.
  EXPECT_EQ(admin(get + " length;"),
            "OK\r\n" + std::to_string(documentOfT("Red fox").stored.size()) + "\r\n");

  const string meta = admin(get + " meta;");
  ASSERT_EQ(meta.rfind("OK\r\n", 0), 0u) << meta;
  // Strips "OK\r\n" before cutting, so the text compares against metaWithoutTime alone.
  auto [text, time] = cutCreationTime(meta.substr(4));
  EXPECT_EQ(text, metaWithoutTime("admin", "none"));
  EXPECT_TRUE(creationTimes(before, after).contains(time)) << time;
}

TEST_F(TablesTest, ReplacingMakesANewVersionAndKeepsTheOldReadable) {
  const string old = add("first");
  const string fresh = add("second", " replacing " + old);
  // The adds run one after another on the shared server, so the replacing version takes the next
  // number after the version it replaces.
  EXPECT_EQ(std::stoul(fresh), std::stoul(old) + 1);

  // The admin still reads the replaced version. Its meta gains a replacedby line naming the new
  // version, and the new version's replaced names the old one.
  EXPECT_EQ(admin("get document " + old + " from table t;"), "OK\r\n" + documentOfT("first").stored);
  EXPECT_EQ(cutCreationTime(admin("get document " + old + " from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("admin", "none", fresh));
  EXPECT_EQ(cutCreationTime(admin("get document " + fresh + " from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("admin", old));

  // A second replacement of the same version is refused and stores nothing.
  const string length = admin("get table t length;");
  const string again = addT("third", " replacing " + old);
  EXPECT_EQ(admin(again), errorAtEnd(again, "документ " + old + " уже заменён"));
  const string missing = addT("third", " replacing 4000000");
  EXPECT_EQ(admin(missing), errorAtEnd(missing, "документ номер 4000000 отсутствует в таблице t"));
  EXPECT_EQ(admin("get table t length;"), length);
}

TEST_F(TablesTest, LengthCountsCurrentAndStoredDocuments) {
  // A separate table, so its numbers start at 0 regardless of what other tests added to t.
  ASSERT_EQ(admin("create table counted alias #0## { field f alias #0## : text { }; };"), "OK\r\n");
  // The length answer has two lines: current documents, then stored versions.
  EXPECT_EQ(admin("get table counted length;"), "OK\r\n0\r\n0\r\n");
  const string add = "add document { field f = #1#a#; } to table counted";
  ASSERT_EQ(admin(add + ";"), "OK\r\ndocument 0\r\n");
  // `replacing 0` is a real request for document number 0.
  ASSERT_EQ(admin(add + " replacing 0;"), "OK\r\ndocument 1\r\n");
  ASSERT_EQ(admin(add + " replacing 1;"), "OK\r\ndocument 2\r\n");
  // Three versions in a chain of replacements leave one current document and three stored ones.
  EXPECT_EQ(admin("get table counted length;"), "OK\r\n1\r\n3\r\n");
}

TEST_F(TablesTest, SeveralAddStatementsAnswerOneBlockEach) {
  ASSERT_EQ(admin("create table many alias #0## { field f alias #0## : int64 { }; };"), "OK\r\n");
  const string a = "add document { field f = #1#1#; } to table many;";
  // Three statements in one request, the last after a CRLF. Each gets its own OK block, in order.
  EXPECT_EQ(admin(a + a + "\r\n" + a), "OK\r\ndocument 0\r\nOK\r\ndocument 1\r\nOK\r\ndocument 2\r\n");
  // The second statement fails: the first is stored and answered.
  const string bad = "add document { field f = #1#x#; } to table many;";
  // The error's offset is 4 bytes into the third statement, i.e. after its "add " has been
  // scanned. The third add is not run: the table holds 4 documents, numbered 0 to 3.
  EXPECT_EQ(admin(a + bad + a),
            "OK\r\ndocument 3\r\n" +
                error(3, columnAt(a + bad + a, a.size() + bad.size() + 4),
                      "значение x поля f не соответствует типу поля"));
  EXPECT_EQ(admin("get table many length;"), "OK\r\n4\r\n4\r\n");
  // Document 3 is the one stored before the failing statement.
  EXPECT_EQ(admin("get document 3 from table many;"),
            "OK\r\ndocument {\r\n   field f = #1#1#;\r\n};\r\n");
}

TEST_F(TablesTest, DocumentClausesConcatenateAndAFailingClauseLeavesOnlyItsError) {
  const string first = add("one");
  const string second = add("two");
  // Two clauses of one `get`, joined by "; document ...", answer under a single OK. The first
  // document's text is followed by the second one's meta.
  const string both = "get document " + first + " from table t; document " + second +
                      " from table t meta;";
  const string answer = admin(both);
  // The answer holds one creation time, that of the second clause, and cutCreationTime removes it.
  EXPECT_EQ(cutCreationTime(answer).first,
            "OK\r\n" + documentOfT("one").stored + metaWithoutTime("admin", "none"));

  const string failing = "get document " + first + " from table t; document 999999 from table t;";
  // When the second clause fails, the first clause's document does not appear in front of the
  // error.
  EXPECT_EQ(admin(failing), errorAtEnd(failing, "документ номер 999999 отсутствует в таблице t"));
}

TEST_F(TablesTest, OnlyKeepsTheNamedMembersInStoredOrder) {
  const string number = add("fox");
  const string get = "get document " + number + " from table t only ";
  // An empty `only` list keeps no members.
  EXPECT_EQ(admin(get + ";"), "OK\r\ndocument {\r\n};\r\n");
  // The list names n before title and ends in a comma. Both are accepted, and the output keeps
  // stored order, title first.
  EXPECT_EQ(admin(get + "n, title,;"),
            "OK\r\ndocument {\r\n   field title = #3#fox#;\r\n   field n = null;\r\n};\r\n");
  const string groupBlocks =
      "   group g {\r\n      field x = #1#x#;\r\n      field f = #3#one#;\r\n   };\r\n"
      "   group g {\r\n      field f = #3#two#;\r\n      field x = null;\r\n   };\r\n";
  // Naming the group keeps every g block whole.
  EXPECT_EQ(admin(get + "g;"), "OK\r\ndocument {\r\n" + groupBlocks + "};\r\n");
  // "G.F" matches regardless of case and keeps f in each g block.
  EXPECT_EQ(admin(get + "G.F, title;"),
            "OK\r\ndocument {\r\n   field title = #3#fox#;\r\n"
            "   group g {\r\n      field f = #3#one#;\r\n   };\r\n"
            "   group g {\r\n      field f = #3#two#;\r\n   };\r\n};\r\n");
}

TEST_F(TablesTest, EveryMessageOfTheTableCommands) {
  const string number = add("x");
  const string doc = "get document " + number + " from table t ";
  struct Case {
    string statement;
    string answer;
  };
  // The table name "T" clashes with t, and the message reports it in lower case.
  const string createTwice = "create table T alias #0## { field f alias #0## : text { }; };";
  const string addMissing = "add document { field f = #1#a#; } to table nosuch;";
  const string addInvalid = "add document { field title = #1#a#; } to table t;";
  const string dropMissing = "drop table nosuch;";
  const string dropNumber = "drop table 5;";
  const string dropExtra = "drop table t 5;";
  const string tableMissing = "get table nosuch structure;";
  const string noForm = "get table t;";
  const string namesBad = "get table names foo;";
  const string structuresAliases = "get table structures aliases;";
  const string structuresLength = "get table structures length;";
  const string docMissing = "get document 77777 from table t;";
  const string docTable = "get document 0 from table nosuch;";
  const string onlyMissing = doc + "only nosuch;";
  const string onlyGroupField = doc + "only g.nosuch;";
  const string onlyNoComma = doc + "only title g;";
  const string badEnd = doc + "bogus;";
  const string notNumber = "get document x from table t;";
  // Cases where the scanner has already moved past the last token use errorAtEnd; the others name
  // the column of the token that follows. The two statements with no ';' give literal columns: 12
  // for the length of "drop table t", and 9 for "get table".
  const Case cases[] = {
      {createTwice, errorAtEnd(createTwice, "таблица t уже существует")},
      {addMissing, errorAtEnd(addMissing, "таблица nosuch не существует")},
      {addInvalid,
       errorAtEnd(addInvalid, "структура документа не соответствует структуре таблицы - "
                              "отсутствует поле n")},
      {dropMissing, errorBefore(dropMissing, ";", "таблица nosuch не найдена")},
      {dropNumber, errorBefore(dropNumber, ";", "таблица table не найдена")},
      {dropExtra, errorAtEnd(dropExtra, "ожидается ';' получено <число>")},
      {"drop table t", error(3, 12, "ожидается ';' получено <конец текста>")},
      {tableMissing, errorBefore(tableMissing, ";", "таблица nosuch не найдена")},
      {noForm, errorAtEnd(noForm, "ожидается length или structure")},
      {namesBad, errorBefore(namesBad, ";", "ожидается length, structure или ';'")},
      {structuresAliases,
       errorBefore(structuresAliases, ";", "ожидается length, structure или ';'")},
      {structuresLength, errorBefore(structuresLength, ";", "таблица structures не найдена")},
      {docMissing, errorAtEnd(docMissing, "документ номер 77777 отсутствует в таблице t")},
      {docTable, errorAtEnd(docTable, "таблица nosuch не найдена")},
      {onlyMissing, errorAtEnd(onlyMissing, "имя nosuch в таблице t не найдено")},
      {onlyGroupField, errorAtEnd(onlyGroupField, "имя g.nosuch в таблице t не найдено")},
      {onlyNoComma, errorBefore(onlyNoComma, ";", "ожидается ';' получено g")},
      {badEnd, errorBefore(badEnd, ";", "ожидается ';' получено bogus")},
      {notNumber, errorBefore(notNumber, " from", "ожидается <число> получено x")},
      {"get table", error(3, 9, "ожидается имя таблицы получено <конец текста>")},
  };
  // Each statement goes in its own request. The statement is streamed into a failure message to
  // identify the case.
  for (const Case& c : cases) EXPECT_EQ(admin(c.statement), c.answer) << c.statement;
  // None of them changed the catalog.
  EXPECT_EQ(admin("get table t structure;"), "OK\r\n" + kStructureT);
}

TEST_F(TablesTest, AccessLevels) {
  const string old = add("old");
  const string fresh = add("new", " replacing " + old);
  const string rights = "у пользователя недостаточно прав для выполнения этого запроса";
  const string deleted = "у пользователя недостаточно прав для получения удалённого документа";
  const string create = "create table lv alias #0## { field f alias #0## : text { }; };";
  const string readOld = "get document " + old + " from table t;";
  const string onlyOld = "get document " + old + " from table t only title;";

  // Refusals are reported right after the command word: column 4 after "add", 7 after "create", 5
  // after "drop".
  EXPECT_EQ(as("reader", addT("r")), error(3, 4, rights));
  EXPECT_EQ(as("reader", "get document " + fresh + " from table t;"),
            "OK\r\n" + documentOfT("new").stored);
  EXPECT_EQ(as("writer", create), error(3, 7, rights));
  EXPECT_EQ(as("writer", "drop table t;"), error(3, 5, rights));
  // The content of a replaced version is refused to a writer, and to a reader even when `only` is
  // used. Its length and meta are still given to a writer, and a designer reads the whole version.
  EXPECT_EQ(as("writer", readOld), errorAtEnd(readOld, deleted));
  EXPECT_EQ(as("reader", onlyOld), errorAtEnd(onlyOld, deleted));
  EXPECT_EQ(as("writer", "get document " + old + " from table t length;"),
            "OK\r\n" + std::to_string(documentOfT("old").stored.size()) + "\r\n");
  EXPECT_EQ(cutCreationTime(as("writer", "get document " + old + " from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("admin", "none", fresh));
  EXPECT_EQ(as("designer", readOld), "OK\r\n" + documentOfT("old").stored);

  // A writer adds, and the version data name the writer.
  const string written = as("writer", addT("by writer"));
  ASSERT_EQ(written.rfind("OK\r\ndocument ", 0), 0u) << written;
  // The same cut as in add(): 13 bytes of "OK\r\ndocument " and the trailing CRLF.
  const string number = written.substr(13, written.size() - 15);
  EXPECT_EQ(cutCreationTime(admin("get document " + number + " from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("writer", "none"));

  // Creating and dropping tables is allowed at the designer's level.
  EXPECT_EQ(as("designer", create), "OK\r\n");
  EXPECT_EQ(as("designer", "drop table lv;"), "OK\r\n");
}

TEST_F(TablesTest, IndexesHoldTheCurrentVersionsValuesAndTheWithdrawnOnes) {
  ASSERT_EQ(admin("create table idx alias #0## {"
                  " field title alias #0## : text { index w #5#words#; };"
                  " field n alias #0## : int64 null { index i #5#whole#; };"
                  " group g alias #0## { field f alias #0## : text { index f #5#whole#; }; }; };"),
            "OK\r\n");
  // Document 0 puts "red fox", 5, "one" and "two" in the indexes. Document 1 replaces it with "Red
  // hen", null and "three".
  ASSERT_EQ(admin("add document { field title = #7#red fox#; field n = #1#5#;"
                  " group g { field f = #3#one#; }; group g { field f = #3#two#; }; } to table idx;"),
            "OK\r\ndocument 0\r\n");
  ASSERT_EQ(admin("add document { field title = #7#Red hen#; field n = null;"
                  " group g { field f = #5#three#; }; } to table idx replacing 0;"),
            "OK\r\ndocument 1\r\n");
  struct Case {
    string index;
    string mode;
    string keys;
  };
  // Keys are upper case and appear in ascending order. The default form lists the current
  // version's keys; "only updated" lists the replaced version's keys; "including updated" lists
  // both, with the shared RED once. n.i has no current key because the current n is null. Index
  // names follow table.field.index, with the group as a prefix in g.f.f.
  const Case cases[] = {
      {"title.w", "", "#3#HEN#\r\n#3#RED#\r\n"},
      {"title.w", " only updated", "#3#FOX#\r\n#3#RED#\r\n"},
      {"title.w", " including updated", "#3#FOX#\r\n#3#HEN#\r\n#3#RED#\r\n"},
      {"g.f.f", "", "#5#THREE#\r\n"},
      {"g.f.f", " only updated", "#3#ONE#\r\n#3#TWO#\r\n"},
      {"n.i", "", ""},
      {"n.i", " only updated", "#1#5#\r\n"},
  };
  for (const Case& c : cases) {
    // Length 10 is more than any case needs, so each answer holds every key from the first one.
    const string statement = "get index idx." + c.index + c.mode + " from 0 length 10;";
    EXPECT_EQ(admin(statement), "OK\r\n" + c.keys) << statement;
  }
}

// Catalog listings on servers of their own: the order of creation matters.
TEST(TablesCatalogTest, ListingsStructuresAndTheirRoundTrip) {
  e2e::ServerProcess server;
  server.start();
  // A fresh server lists zero tables in every listing form. The upper-case form shows keywords
  // match regardless of case.
  EXPECT_EQ(server.request("get table names;"), "OK\r\n0\r\n");
  EXPECT_EQ(server.request("GET TABLE NAMES ALIASES;"), "OK\r\n0\r\n");
  EXPECT_EQ(server.request("get table structures;"), "OK\r\n0\r\n");

  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  // A table named "names", with a raw \x01 byte inside its alias value, which listings give back
  // byte for byte.
  const string createNames = "create table names alias #2#N\x01# { field f alias #0## : date { }; };";
  ASSERT_EQ(server.request(createNames), "OK\r\n");
  const string structureNames =
      "table names alias #2#N\x01# {\r\n   field f alias #0## : date {\r\n   };\r\n};\r\n";

  // Listings follow creation order: t first, then names.
  EXPECT_EQ(server.request("get table names;"), "OK\r\n2\r\nt\r\nnames\r\n");
  EXPECT_EQ(server.request("get table names aliases;"),
            "OK\r\n2\r\nt alias #1#T#\r\nnames alias #2#N\x01#\r\n");
  EXPECT_EQ(server.request("get table structures;"), "OK\r\n2\r\n" + kStructureT + structureNames);
  // Followed by `structure` or `length`, "names" is read as a table name rather than as the
  // listing keyword.
  EXPECT_EQ(server.request("get table names structure;"), "OK\r\n" + structureNames);
  EXPECT_EQ(server.request("get table names length;"), "OK\r\n0\r\n0\r\n");
  EXPECT_EQ(server.request("get table t structure;"), "OK\r\n" + kStructureT);

  // The structure text read back defines an equal table elsewhere.
  e2e::ServerProcess other;
  other.start();
  // The printed structure, prefixed with "create ", is itself a valid statement, and the new table
  // prints identically.
  ASSERT_EQ(other.request("create " + kStructureT), "OK\r\n");
  EXPECT_EQ(other.request("get table t structure;"), "OK\r\n" + kStructureT);
}

TEST(TablesCatalogTest, DropRemovesTheTableAndItsFiles) {
  namespace fs = std::filesystem;
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  ASSERT_EQ(server.request(addT("a")), "OK\r\ndocument 0\r\n");
  // Each table lives in DATA as files named by the table, with a suffix per kind.
  const fs::path data = server.folder() + "DATA";
  EXPECT_TRUE(fs::exists(data / "t.structure"));
  EXPECT_TRUE(fs::exists(data / "t.table"));
  EXPECT_TRUE(fs::exists(data / "t.meta"));

  EXPECT_EQ(server.request("drop table t;"), "OK\r\n");
  EXPECT_EQ(server.request("get table names;"), "OK\r\n0\r\n");
  for (const auto& entry : fs::directory_iterator(data)) {
    // After the drop, no file whose name starts with "t." is left.
    EXPECT_NE(entry.path().filename().string().rfind("t.", 0), 0u) << entry.path();
  }
  // A table of the same name starts empty.
  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  EXPECT_EQ(server.request("get table t length;"), "OK\r\n0\r\n0\r\n");
}

// Everything a client can read of the tables of a server, and the users.
string snapshot(const e2e::ServerProcess& server, const std::vector<string>& tables) {
  // The catalog and user listings come first, then, per table, its length answer and, for every
  // stored number, the document and its meta. Creation times are included, so they must survive
  // too.
  string all = server.request("get table structures;") + server.request("get table names aliases;") +
               server.request("get users;");
  for (const string& table : tables) {
    const string length = server.request("get table " + table + " length;");
    all += length;
    // The stored count is on the second line after "OK\r\n". For example, in "OK\r\n1\r\n3\r\n",
    // find from 4 gives 5; adding 2 points at "3\r\n", and stoul stops at '\r'.
    const size_t stored = std::stoul(length.substr(length.find("\r\n", 4) + 2));
    // Versions are numbered 0 up to the stored count, replaced ones included.
    for (size_t n = 0; n < stored; ++n) {
      const string clause = "document " + std::to_string(n) + " from table " + table;
      all += server.request("get " + clause + "; " + clause + " meta;");
    }
  }
  return all;
}

TEST(TablesRestartTest, TablesDocumentsAndVersionDataSurviveHaltByteForByte) {
  e2e::ServerProcess server;
  server.start();
  // A restarted server registers its tables in the order of their names:
  // created in that order, the listings compare byte for byte.
  ASSERT_EQ(server.request("create table other alias #0## { field d alias #0## : datetime null"
                           " { index i #5#whole#; }; };"),
            "OK\r\n");
  // Committed adds come first; the ones after the commit exist only until the halt saves them.
  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  ASSERT_EQ(server.request(addT("before commit")), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request("add document { field d = #19#01.02.2003 04:05:06#; } to table other;"),
            "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  // Changes after the last commit are saved by the halt.
  ASSERT_EQ(server.request(addT("after commit", " replacing 0")), "OK\r\ndocument 1\r\n");
  ASSERT_EQ(server.request("add document { field d = null; } to table other;"),
            "OK\r\ndocument 1\r\n");
  const std::vector<string> tables = {"t", "other"};
  const string before = snapshot(server, tables);
  // The snapshot must contain the replacement made after the commit; otherwise the comparison
  // would not cover replacedby.
  ASSERT_NE(before.find("replacedby = #1#1#"), string::npos);

  // `halt` is sent without a ';'. The connection closes instead of answering, which the client
  // reports as ConnectionClosed; then the process must exit with status 0.
  EXPECT_THROW(server.client().request("halt"), vorl::ConnectionClosed);
  ASSERT_EQ(server.waitForExit(), 0);
  server.start();
  EXPECT_EQ(snapshot(server, tables), before);
  // The tables go on numbering where they stopped.
  EXPECT_EQ(server.request(addT("after restart")), "OK\r\ndocument 2\r\n");
}

TEST(TablesRestartTest, AKilledServerReplaysItsAddsAndReplacementsExactlyOnce) {
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  ASSERT_EQ(server.request(addT("one")), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  ASSERT_EQ(server.request(addT("two", " replacing 0") + addT("three")),
            "OK\r\ndocument 1\r\nOK\r\ndocument 2\r\n");
  const string get = "get document 0 from table t; document 1 from table t; document 2 from table t;";
  const string documents = server.request(get);
  // The combined index keys are read before the kill, to compare after the restart.
  const string keys = server.request("get index t.title.w including updated from 0 length 10;");
  server.kill();

  server.start();
  // 2 current and 3 stored shows each uncommitted add was replayed once. A second replay would add
  // versions.
  EXPECT_EQ(server.request("get table t length;"), "OK\r\n2\r\n3\r\n");
  EXPECT_EQ(server.request(get), documents);
  EXPECT_EQ(cutCreationTime(server.request("get document 0 from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("admin", "none", "1"));
  EXPECT_EQ(cutCreationTime(server.request("get document 1 from table t meta;")).first,
            "OK\r\n" + metaWithoutTime("admin", "0"));
  // "ONE" is gone from the current keys because document 0 was replaced by document 1.
  EXPECT_EQ(server.request("get index t.title.w from 0 length 10;"),
            "OK\r\n#5#THREE#\r\n#3#TWO#\r\n");
  EXPECT_EQ(server.request("get index t.title.w including updated from 0 length 10;"), keys);
}

// Modes of the files a table is made of. The server may run under any
// umask; the files are still readable by their owner only.
std::map<string, unsigned> fileModes(const string& folder) {
  std::map<string, unsigned> modes;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat status {};
    if (::stat(entry.path().c_str(), &status) == 0) {
      // Keeps the permission bits, including setuid, setgid and sticky, so any stray bit shows in
      // the comparison. Entries that stat fails on are left out.
      modes[entry.path().filename().string()] = status.st_mode & 07777;
    }
  }
  return modes;
}

// Runs the test (and the servers it starts) with the given umask.
struct UmaskScope {
  // ::umask returns the mask it replaces; the destructor puts that mask back.
  explicit UmaskScope(mode_t mask) : before(::umask(mask)) {}
  ~UmaskScope() { ::umask(before); }
  mode_t before;
};

TEST(TablesFilesTest, EveryFileOfATableIsReadableByItsOwnerOnly) {
  // With a umask of 0 nothing clears permission bits, so 0600 shows that the server sets
  // owner-only modes itself.
  UmaskScope permissive(0);
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreateT), "OK\r\n");
  ASSERT_EQ(server.request(addT("first")), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  const string data = server.folder() + "DATA/";
  const std::map<string, unsigned> owner = {
      {"t.structure", 0600}, {"t.table", 0600}, {"t.meta", 0600}, {"t.title.w.index", 0600},
      {"t.n.i.index", 0600}, {"t.g.f.f.index", 0600}};
  // The map must match exactly, so DATA may hold only these six files: the three table files and
  // one file per index, named table.field path.index name.index.
  EXPECT_EQ(fileModes(data), owner);

  // The markers of a creation and of a commit, seen where a crash leaves them.
  const std::pair<const char*, const char*> markers[] = {
      {"create.marker-written", "in_create.txt"}, {"commit.marker-written", "in_commit.txt"}};
  for (const auto& [point, marker] : markers) {
    // The variable is set only around start, so only this server process inherits it. Unsetting it
    // keeps later servers from crashing.
    server.stop();
    ::setenv("VORL_CRASH_AT", point, 1);
    server.start();
    ::unsetenv("VORL_CRASH_AT");
    // The create crash point needs a new table, here u; the commit crash point needs a commit.
    const string statement =
        string(marker) == "in_create.txt"
            ? "create table u alias #0## { field f alias #0## : text { index w #5#words#; }; };"
            : "commit;";
    // The server dies before answering; the client reports a ClientError, and the exit status is
    // the negated SIGKILL.
    EXPECT_THROW(server.client().request(statement), vorl::ClientError) << point;
    EXPECT_EQ(server.waitForExit(), -SIGKILL);
    // operator[] yields 0 for a marker file that is missing, so a missing marker fails here as
    // well as a wrong mode.
    EXPECT_EQ(fileModes(data)[marker], 0600u) << marker;
  }
}

}  // namespace
