// The administrative commands seen by a client of the real server: `commit`
// with its effect on the request log, `halt`, and `optimize index`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/codepage.h"
#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using test_texts::oem;

using std::string;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so CR LF and code-page text come back unchanged.
string readFile(const string& path) {
  std::ifstream in(path, std::ios::binary);
  return string(std::istreambuf_iterator<char>(in), {});
}

// The dated request logs of the server's log directory.
std::set<string> datedLogs(const e2e::ServerProcess& server) {
  // Any file in LOGS other than current.log counts as a dated log. The set keeps names sorted, and
  // the test takes the greater name as the later commit's log.
  std::set<string> names;
  for (const auto& entry : fs::directory_iterator(server.folder() + "LOGS")) {
    const string name = entry.path().filename().string();
    if (name != "current.log") names.insert(name);
  }
  return names;
}

bool endsWith(const string& text, const string& tail) {
  // The size test comes first, so compare is never given a position before the text's start.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One table with a `words` index on title and a `whole` index on field f inside group g. In
// #n#text# the number gives the length of the text.
const string kCreate =
    "create table a alias #0## { field title alias #0## : text { index w #5#words#; };"
    " group g alias #0## { field f alias #0## : text { index i #5#whole#; }; }; };";

TEST(AdminCommandsTest, CommitMovesTheLogAsideUnderADatedName) {
  e2e::ServerProcess server;
  server.start();
  const string current = server.folder() + "LOGS/current.log";
  // With no table at all the log still moves.
  ASSERT_EQ(server.request("get users;").rfind("OK\r\n", 0), 0u);
  EXPECT_EQ(server.request("commit;"), "OK\r\n");
  std::set<string> logs = datedLogs(server);
  ASSERT_EQ(logs.size(), 1u);
  const std::string& name = *logs.begin();
  // A dated log name is 18 characters: 14 digits, then ".log".
  EXPECT_TRUE(name.size() == 18 && name.ends_with(".log") &&
              name.find_first_not_of("0123456789") == 14)
      << name;
  const string first = readFile(server.folder() + "LOGS/" + *logs.begin());
  EXPECT_EQ(first.find("get users;"), string::npos);  // reads are not logged
  EXPECT_NE(first.find("commit;"), string::npos);
  // After a commit the current log is left empty.
  EXPECT_EQ(readFile(current), "");

  // A second commit right away: only itself, under the next free name.
  EXPECT_EQ(server.request("commit;"), "OK\r\n");
  logs = datedLogs(server);
  ASSERT_EQ(logs.size(), 2u);
  const string second = readFile(server.folder() + "LOGS/" + *logs.rbegin());
  EXPECT_NE(second.find("admincommit;"), string::npos);  // the user, then the statement
  // The logged request holds the user name but never the admin password.
  EXPECT_EQ(second.find(server.adminPassword()), string::npos);
  EXPECT_EQ(server.request("commit"), "ERROR\r\n" + oem("Ошибка в строке 3 столбце 6: ожидается "
                                                        "';' получено <конец текста>"));
}

TEST(AdminCommandsTest, HaltSavesClosesTheLogAndNeedsTheHighestLevel) {
  e2e::ServerProcess server;
  server.start();
  // Sets the admin at level 4 and a second user, d, at level 3. Like other texts, the list is sent
  // with its length.
  const string users = "User: admin\r\nPassword: " + server.adminPassword() +
                       "\r\nLevel: 4\r\nUser: d\r\nPassword: d\r\nLevel: 3\r\n";
  ASSERT_EQ(server.request("set users #" + std::to_string(users.size()) + "#" + users + "#;"),
            "OK\r\n");
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  ASSERT_EQ(server.request("add document { field title = #3#one#; } to table a;"),
            "OK\r\ndocument 0\r\n");
  vorl::Client designer("127.0.0.1", server.port(), "d", "d");
  // User d's level is below the one halt needs, so the request is refused and the server keeps
  // running.
  EXPECT_EQ(designer.request("halt").text,
            "ERROR\r\n" + oem("Ошибка в строке 3 столбце 4: у пользователя недостаточно прав для "
                              "выполнения этого запроса"));
  EXPECT_TRUE(server.running());

  // Halt ends the connection without an answer, so the client throws. The text after "halt" does
  // not stop it from taking effect.
  EXPECT_THROW(server.client().request("halt and some text ;;; #"), vorl::ConnectionClosed);
  EXPECT_EQ(server.waitForExit(), 0);
  EXPECT_NE(server.console().find("работа завершена, сохраняемся\n"), string::npos);
  // After the halt neither the current log nor the in-commit marker remains.
  EXPECT_FALSE(fs::exists(server.folder() + "LOGS/current.log"));
  EXPECT_FALSE(fs::exists(server.folder() + "DATA/in_commit.txt"));
  // The halt request itself is in the history.
  bool haltLogged = false;
  for (const string& name : datedLogs(server)) {
    haltLogged = haltLogged || readFile(server.folder() + "LOGS/" + name).find("halt and some text ;;; #") != string::npos;
  }
  EXPECT_TRUE(haltLogged);

  // On restart no request log is found to replay, and the document added before the halt is still
  // there.
  server.start();
  EXPECT_EQ(server.console().find("Найден лог запросов"), string::npos);
  EXPECT_EQ(server.request("get table a length;"), "OK\r\n1\r\n1\r\n");
}

TEST(AdminCommandsTest, OptimizeIndexMergesAndNamesWhatIsMissing) {
  e2e::ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(server.request("add document { field title = #3#one#; group g { field f = #1#x#; }; }"
                             " to table a;")
                  .rfind("OK\r\n", 0),
              0u);
  }
  // A successful optimize answers "complete", and upper-case names are accepted too.
  EXPECT_EQ(server.request("optimize index a.title.w;"), "OK\r\ncomplete");
  EXPECT_EQ(server.request("OPTIMIZE INDEX A.G.F.I;"), "OK\r\ncomplete");
  // Three documents with the same title give one key in the words index.
  EXPECT_EQ(server.request("get index a.title.w from 0 length 10;"), "OK\r\n#3#ONE#\r\n");

  struct Case {
    string statement;
    string message;
  };
  // Each error names the table or the dotted path up to the first unknown part. The last case only
  // lacks its ';'.
  const Case cases[] = {
      {"optimize index x.title.w;", "таблица x не найдена"},
      {"optimize index a.zz.w;", "имя zz в таблице a не найдено"},
      {"optimize index a.title.zz;", "имя a.title.zz не найдено"},
      {"optimize index a.g.zz.i;", "имя a.g.zz не найдено"},
      {"optimize index a.g.f.zz;", "имя a.g.f.zz не найдено"},
      {"optimize index a.title.w", "ожидается ';' получено <конец текста>"},
  };
  for (const Case& c : cases) {
    const string answer = server.request(c.statement);
    EXPECT_EQ(answer.rfind("ERROR\r\n", 0), 0u) << c.statement;
    // The message follows ": " and is compared in the OEM code page the server answers in.
    EXPECT_TRUE(endsWith(answer, oem(": " + c.message))) << c.statement << "\n" << answer;
  }
}

}  // namespace
