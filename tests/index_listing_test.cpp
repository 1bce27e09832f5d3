// `get index` seen by a client of the real server over TCP: counts, pages
// by position, pages from a value forwards and backwards, the three modes
// with their rights, key texts of typed values, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/test_texts.h"
#include "client/answer_text.h"
#include "base/codepage.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;

// Builds one entry of the users text for `set users`, each line ended by CRLF so entries can
// simply be concatenated; the levels used below are admin 4, nobody 0, writer 2 and designer 3.
string record(const string& name, const string& password, int level) {
  return "User: " + name + "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) +
         "\r\n";
}

// Reduces an ERROR answer to its message so cases compare only that. A non-error answer comes back
// prefixed "(no error) ", so the comparison fails and shows the whole answer.
string errorMessage(const string& answer) {
  if (answer.rfind("ERROR\r\n", 0) != 0) return "(no error) " + answer;
  // The 7 bytes skipped are "ERROR\r\n". The rest is cp866 and is converted so it compares with
  // the UTF-8 literals.
  const string text = codepage::cp866ToUtf8(answer.substr(7));
  const size_t colon = text.find(": ");
  // Drops the "Ошибка в строке N столбце M" position before the first ": ". With no ": ", the
  // whole text is returned.
  return colon == string::npos ? text : text.substr(colon + 2);
}

// The answer of a listing of the given keys.
string lines(std::initializer_list<string> keys) {
  // With no keys this is just "OK\r\n", the answer of an empty page.
  string text = "OK\r\n";
  for (const string& key : keys) text += quotedValue(key) + "\r\n";
  return text;
}

// All tests of the suite share one server and the data SetUpTestSuite enters. The shown tests only
// read it, so each can expect exactly those documents.
class IndexListingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<e2e::ServerProcess>();
    server_->start();
    // The admin entry keeps the server's own admin password, so admin() requests still
    // authenticate after the users are replaced.
    const string users = record("admin", server_->adminPassword(), 4) + record("nobody", "z", 0) +
                         record("writer", "w", 2) + record("designer", "d", 3);
    ASSERT_EQ(server_->request("set users " + quotedValue(users) + ";"), "OK\r\n");
    // Table k gives one index of each kind listed: words on text, whole on int64, nullable double,
    // a group field and a field equal in every document.
    ASSERT_EQ(admin("create table k alias #0## {"
                    " field t alias #0## : text { index ws #5#words#; };"
                    " field n alias #0## : int64 { index i #5#whole#; };"
                    " field d alias #0## : double null { index i #5#whole#; };"
                    " group g alias #0## { field f alias #0## : text { index i #5#whole#; }; };"
                    " field e alias #0## : text { index i #5#whole#; }; };"),
              "OK\r\n");
    // Documents 0, 1 and 2 are added, then the fourth replaces 1. So GAMMA and n = -3 exist only
    // in the replaced version, while current n keys are 7 and 10, with 10 held by two documents.
    const string adds[] = {
        "add document { field t = #10#alpha beta#; field n = #2#10#; field d = #6#1250.0#;"
        " group g { field f = #1#x#; }; field e = #1#e#; } to table k;",
        "add document { field t = #5#gamma#; field n = #2#-3#; field d = null;"
        " field e = #1#e#; } to table k;",
        "add document { field t = #11#delta alpha#; field n = #2#10#; field d = null;"
        " group g { field f = #1#y#; }; group g { field f = #1#x#; }; field e = #1#e#; }"
        " to table k;",
        "add document { field t = #7#epsilon#; field n = #1#7#; field d = null;"
        " field e = #1#e#; } to table k replacing 1;",
    };
    for (const string& add : adds) {
      const string answer = admin(add);
      // Only the prefix is checked, since the document number follows it.
      ASSERT_EQ(answer.rfind("OK\r\ndocument ", 0), 0u) << add << vorl::displayText(answer);
    }
  }
  static void TearDownTestSuite() { server_.reset(); }

  static string admin(const string& statement) { return server_->request(statement); }
  // Sends as the given user with the password from the map, which must match the records set
  // above; at() throws for any other user.
  static string as(const string& user, const string& statement) {
    static const std::map<string, string> passwords = {
        {"nobody", "z"}, {"writer", "w"}, {"designer", "d"}};
    return server_->client()
        .send("User: " + user + "\r\nPassword: " + passwords.at(user) + "\r\n" + statement)
        .text;
  }

  static std::unique_ptr<e2e::ServerProcess> server_;
};

std::unique_ptr<e2e::ServerProcess> IndexListingTest::server_;

// Keys of k.t.ws: ALPHA, BETA, DELTA, EPSILON current; GAMMA only in the
// replaced document 1.
TEST_F(IndexListingTest, ListingsOfTheCurrentKeys) {
  // "from N" pages by position and "from key" starts at a value; key texts are upper-cased, so
  // #2#be# starts at the first key not below BE, giving BETA, DELTA. Position and length
  // 4294967295 give an empty page, not an error.
  const std::pair<string, string> cases[] = {
      {"length;", "OK\r\n4"},
      {"from 0 length 0;", "OK\r\n"},
      {"from 0 length 100;", lines({"ALPHA", "BETA", "DELTA", "EPSILON"})},
      {"from 1 length 2;", lines({"BETA", "DELTA"})},
      {"from 3 length 10;", lines({"EPSILON"})},
      {"from 4 length 10;", "OK\r\n"},
      {"from 4294967295 length 4294967295;", "OK\r\n"},
      {"from key #2#be# length 2;", lines({"BETA", "DELTA"})},
      {"from key #4#beta# length 1;", lines({"BETA"})},
      {"from key #0## length 1;", lines({"ALPHA"})},
      {"from key #1#z# length 3;", "OK\r\n"},
      // GAMMA does not count for current documents: nothing after it.
      {"from key #5#gamma# length 3;", "OK\r\n"},
      {"from key #2#bz# length 0;", "OK\r\n"},
      // Backwards: ending on an equal key, on the smaller neighbour, on the
      // last key from beyond the end; nothing before the first key.
      {"from key #5#delta# reverse length 2;", lines({"BETA", "DELTA"})},
      {"from key #5#Delta# reverse length 1;", lines({"DELTA"})},
      {"from key #1#c# reverse length 5;", lines({"ALPHA", "BETA"})},
      {"from key #1#z# reverse length 2;", lines({"DELTA", "EPSILON"})},
      {"from key #5#gamma# reverse length 9;", lines({"ALPHA", "BETA", "DELTA", "EPSILON"})},
      {"from key #1#a# reverse length 3;", "OK\r\n"},
      {"from key #5#alpha# reverse length 3;", lines({"ALPHA"})},
      {"from key #1#z# reverse length 0;", "OK\r\n"},
  };
  for (const auto& [listing, expected] : cases) {
    EXPECT_EQ(admin("get index k.t.ws " + listing), expected) << listing;
  }
}

TEST_F(IndexListingTest, ModesAndTheirRights) {
  // "including updated" adds GAMMA from the replaced document, 4 + 1 = 5 keys; "only updated"
  // counts that one alone.
  EXPECT_EQ(admin("get index k.t.ws including updated length;"), "OK\r\n5");
  EXPECT_EQ(admin("get index k.t.ws including updated from 0 length 9;"),
            lines({"ALPHA", "BETA", "DELTA", "EPSILON", "GAMMA"}));
  EXPECT_EQ(admin("get index k.t.ws including updated from key #5#gamma# length 3;"),
            lines({"GAMMA"}));
  EXPECT_EQ(admin("get index k.t.ws only updated length;"), "OK\r\n1");
  EXPECT_EQ(admin("get index k.t.ws only updated from key #1#z# reverse length 3;"),
            lines({"GAMMA"}));
  EXPECT_EQ(admin("get index k.n.i only updated from 0 length 3;"), lines({"-3"}));

  // Writer (level 2) may list current keys but not either updated mode; designer (3) may; nobody
  // (0) may not list at all.
  const string rights = "у пользователя недостаточно прав для выполнения этого запроса";
  EXPECT_EQ(errorMessage(as("writer", "get index k.t.ws only updated length;")), rights);
  EXPECT_EQ(errorMessage(as("writer", "get index k.t.ws including updated from 0 length 1;")),
            rights);
  EXPECT_EQ(as("writer", "get index k.t.ws length;"), "OK\r\n4");
  EXPECT_EQ(as("designer", "get index k.t.ws only updated length;"), "OK\r\n1");
  EXPECT_EQ(errorMessage(as("nobody", "get index k.t.ws length;")), rights);
}

TEST_F(IndexListingTest, KeyTextsOfTypedValuesAndGroups) {
  // Int64 keys order by number, so 7 comes before 10, and the two documents holding 10 make one
  // key. The text -9 of the next request is read as a number too, and the page starts at -3.
  EXPECT_EQ(admin("get index k.n.i from 0 length 9;"), lines({"7", "10"}));
  EXPECT_EQ(admin("get index k.n.i including updated from key #2#-9# length 9;"),
            lines({"-3", "7", "10"}));
  EXPECT_EQ(admin("get index k.n.i from key #1#8# reverse length 1;"), lines({"7"}));
  // Null values make no key: only the one non-null double appears, written with a mantissa and a
  // three-digit exponent.
  EXPECT_EQ(admin("get index k.d.i from 0 length 9;"), lines({"1.2500000000000E+003"}));
  EXPECT_EQ(admin("get index k.g.f.i length;"), "OK\r\n2");
  // Value x is in two documents and y in one, so the group index has two keys.
  EXPECT_EQ(admin("get index k.g.f.i from key #1#x# length 9;"), lines({"X", "Y"}));
  EXPECT_EQ(admin("get index k.e.i length;"), "OK\r\n1");
  // A from-key text that cannot be read as the field's type is refused, forwards and in reverse
  // alike.
  EXPECT_EQ(errorMessage(admin("get index k.n.i from key #3#abc# length 1;")),
            "значение abc не соответствует типу поля/индекса k.n.i");
  EXPECT_EQ(errorMessage(admin("get index k.n.i from key #3#abc# reverse length 1;")),
            "значение abc не соответствует типу поля/индекса k.n.i");
}

TEST_F(IndexListingTest, Refusals) {
  // Each case gives the text of the key name, word or token that is missing or unknown, after the
  // position prefix that errorMessage removes.
  const std::pair<string, string> cases[] = {
      {"get index nope.t.ws length;", "таблица nope не найдена"},
      {"get index k.zz.ws length;", "имя zz в таблице k не найдено"},
      {"get index k.g.zz.i length;", "имя k.g.zz не найдено"},
      {"get index k.t.zz length;", "имя k.t.zz не найдено"},
      {"get index k.g.f.zz length;", "имя k.g.f.zz не найдено"},
      {"get index k.t.ws;", "ожидается length"},
      {"get index k.t.ws only length;", "ожидается updated получено length"},
      {"get index k.t.ws from key 5 length 1;", "ожидается строка получено <число>"},
      {"get index k.t.ws from x length 1;", "ожидается число получено <имя>"},
      {"get index k.t.ws from 0 length x;", "ожидается число получено <имя>"},
      {"get index k.t.ws from key #1#a# length #1#1#;", "ожидается число получено <строка>"},
      {"get index k.t.ws from 0 size 1;", "ожидается length получено size"},
      {"get index k.t.ws from key #1#a# backwards length 1;", "ожидается length получено backwards"},
      {"get index k.t.ws length", "ожидается ';' получено <конец текста>"},
      {"get index k t.ws length;", "ожидается '.' получено t"},
      {"get index 5.t.ws length;", "ожидается имя таблицы получено <число>"},
      {"get index k.5.ws length;", "ожидается имя группы или поля получено <число>"},
      {"get index k.g.5.i length;", "ожидается имя поля получено <число>"},
      {"get index k.t.5 length;", "ожидается имя индекса получено <число>"},
  };
  for (const auto& [statement, message] : cases) {
    EXPECT_EQ(errorMessage(admin(statement)), message) << statement;
  }
  EXPECT_EQ(vorl::displayText(admin("get index k.t.ws;")),
            "ERROR\r\nОшибка в строке 3 столбце 17: ожидается length");
}

}  // namespace
