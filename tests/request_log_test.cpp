// The request log seen from outside, against the real server: a restart
// after a kill has exactly the effects the requests had when they ran,
// whatever happened to the users since; the log holds only authenticated
// requests that change something, and never a password; a request that
// stopped the server's work leaves no trace; the folders are made at start;
// commits never wait or fail for a log name; answers stay under the request
// ceiling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;
namespace fs = std::filesystem;
using e2e::ServerProcess;

const string kCreate =
    "create table a alias #0## { field title alias #0## : text { index w #5#words#; }; };";

string add(const string& title, const string& table = "a") {
  return "add document { field title = " + quotedValue(title) + "; } to table " + table + ";";
}

string readFile(const string& path) {
  std::ifstream in(path, std::ios::binary);
  return string(std::istreambuf_iterator<char>(in), {});
}

// users.txt with admin and one more user.
string usersWith(const ServerProcess& server, const string& user, const string& password,
                 int level) {
  return "User: admin\r\nPassword: " + server.adminPassword() + "\r\nLevel: 4\r\nUser: " + user +
         "\r\nPassword: " + password + "\r\nLevel: " + std::to_string(level) + "\r\n";
}

string setUsers(const string& users) { return "set users " + quotedValue(users) + ";"; }

vorl::Client as(const ServerProcess& server, const string& user, const string& password) {
  vorl::Client client("127.0.0.1", server.port(), user, password);
  client.setTimeout(e2e::kPatience);
  return client;
}

// Documents added, the adder's password changed, one more added, a kill:
// every add is back, numbered as it was answered.
TEST(RequestLogTest, AddsSurviveAChangeOfTheirUsersPassword) {
  ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(setUsers(usersWith(server, "clerk", "one", 2))), "OK\r\n");
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  vorl::Client clerk = as(server, "clerk", "one");
  ASSERT_EQ(clerk.request(add("first")).text, "OK\r\ndocument 0\r\n");
  ASSERT_EQ(clerk.request(add("second")).text, "OK\r\ndocument 1\r\n");
  ASSERT_EQ(server.request(setUsers(usersWith(server, "clerk", "two", 2))), "OK\r\n");
  ASSERT_EQ(as(server, "clerk", "two").request(add("third")).text, "OK\r\ndocument 2\r\n");
  const string meta = server.request("get document 0 from table a meta;");
  server.kill();
  // The creation time of a replayed add is the one it got when it ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  server.start();
  EXPECT_EQ(server.request("get table a length;"), "OK\r\n3\r\n3\r\n");
  EXPECT_NE(server.request("get document 2 from table a;").find("third"), string::npos);
  EXPECT_EQ(server.request("get document 0 from table a meta;"), meta);
  EXPECT_EQ(as(server, "clerk", "two").request("get table names;").text, "OK\r\n1\r\na\r\n");
}

// A drop refused for want of rights, then its user raised to level 3, then a
// kill: the drop stays refused, and the committed table stays.
TEST(RequestLogTest, ARefusedDropStaysRefusedAfterItsUserIsRaised) {
  ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(setUsers(usersWith(server, "guest", "g", 1))), "OK\r\n");
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  ASSERT_EQ(server.request(add("kept")), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  const string refused = as(server, "guest", "g").request("drop table a;").text;
  ASSERT_TRUE(refused.starts_with("ERROR\r\n")) << refused;
  ASSERT_EQ(server.request(setUsers(usersWith(server, "guest", "g", 3))), "OK\r\n");
  server.kill();
  server.start();
  EXPECT_EQ(server.request("get table a length;"), "OK\r\n1\r\n1\r\n");
}

// A replayed add has the effect it had when it ran, even when this start
// takes fewer keys per document.
TEST(RequestLogTest, AReplayedAddIsNotRefusedByALowerKeyLimit) {
  ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  const string many = add("one two three four five six seven eight nine ten");
  ASSERT_EQ(server.request(many), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request(add("after")), "OK\r\ndocument 1\r\n");
  server.kill();
  server.setArguments({"--max-document-keys", "5"});
  server.start();
  EXPECT_EQ(server.request("get table a length;"), "OK\r\n2\r\n2\r\n");
  EXPECT_NE(server.request("get document 1 from table a;").find("after"), string::npos);
  EXPECT_TRUE(server.request(many).starts_with("ERROR\r\n"));
}

// What reaches current.log: nothing of unknown users, wrong passwords or
// reads; no password and no users text at all.
TEST(RequestLogTest, TheLogHoldsOnlyAuthenticatedChangesAndNoSecrets) {
  ServerProcess server;
  server.start();
  const string log = server.folder() + "LOGS/current.log";
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  const auto afterCreate = fs::file_size(log);
  const string bulk = add(string(1 << 20, 'x'));
  EXPECT_TRUE(as(server, "stranger", "s").request(bulk).error());
  EXPECT_TRUE(as(server, "admin", "not-the-password").request(bulk).error());
  EXPECT_TRUE(server.request("get table names;").starts_with("OK"));
  EXPECT_TRUE(server.request("select from a where title.w = #1#x#;").starts_with("OK"));
  EXPECT_EQ(fs::file_size(log), afterCreate);

  ASSERT_EQ(server.request(setUsers(usersWith(server, "clerk", "secret-word", 2))), "OK\r\n");
  ASSERT_EQ(server.request(add("logged")), "OK\r\ndocument 0\r\n");
  const string bytes = readFile(log);
  EXPECT_NE(bytes.find("logged"), string::npos);
  for (const string& secret : {server.adminPassword(), string("secret-word"),
                               string("not-the-password"), string("Password"), string("Level: ")}) {
    EXPECT_EQ(bytes.find(secret), string::npos) << secret;
  }
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A request that ends in the error state is not in the log: after a kill
// and a restart, none of it is there (its first add was answered only as
// part of the failure), and the requests before it are.
TEST(RequestLogTest, ARequestThatStoppedTheServerLeavesNoTraceAfterAKill) {
  ServerProcess server;
  server.start();
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  ASSERT_EQ(server.request("create table b alias #0## { field title alias #0## : text { }; };"),
            "OK\r\n");
  ASSERT_EQ(server.request("commit;"), "OK\r\n");
  server.kill();
  server.start();
  ASSERT_EQ(server.request(add("before")), "OK\r\ndocument 0\r\n");
  // b's store cannot be opened: the server enters its error state.
  const string store = server.folder() + "DATA/b.table";
  const string saved = readFile(store);
  std::ofstream(store, std::ios::binary | std::ios::trunc).flush();
  const string answer = server.request(add("lost") + add("never", "b"));
  EXPECT_TRUE(answer.starts_with("ERROR\r\n")) << answer;
  EXPECT_EQ(answer.find("OK"), string::npos) << answer;
  EXPECT_TRUE(server.request("get table names;").starts_with("ERROR\r\n"));
  server.kill();
  std::ofstream(store, std::ios::binary | std::ios::trunc) << saved;
  server.start();
  EXPECT_EQ(server.request("get table a length;"), "OK\r\n1\r\n1\r\n");
  EXPECT_EQ(server.request("get table b length;"), "OK\r\n0\r\n0\r\n");
}

// Missing folders are made (owner only) and the log works at once; a log
// folder that cannot be used stops the start.
TEST(RequestLogTest, FoldersAreMadeAtStartAndTheLogIsNeverOff) {
  {
    ServerProcess server;
    fs::remove_all(server.folder() + "DATA");
    fs::remove_all(server.folder() + "LOGS");
    server.start();
    for (const char* folder : {"DATA", "LOGS"}) {
      EXPECT_EQ(fs::status(server.folder() + folder).permissions() & fs::perms::all,
                fs::perms::owner_all)
          << folder;
    }
    ASSERT_EQ(server.request(kCreate), "OK\r\n");
    ASSERT_EQ(server.request(add("one")), "OK\r\ndocument 0\r\n");
    server.kill();
    server.start();
    EXPECT_EQ(server.request("get table a length;"), "OK\r\n1\r\n1\r\n");
  }
  ServerProcess server;
  fs::remove_all(server.folder() + "LOGS");
  std::ofstream(server.folder() + "LOGS") << "not a folder";
  EXPECT_THROW(server.start(), std::exception);
  EXPECT_NE(server.console().find("нельзя создать файл - запуск остановлен"), string::npos)
      << server.console();
}

// The dated names a commit would take are all in use (a clock set back):
// commits go on at once, and the names sort in the order of the logs.
TEST(RequestLogTest, CommitsNeverWaitOrFailForALogName) {
  ServerProcess server;
  std::set<string> taken;
  const std::time_t now = std::time(nullptr);
  for (int second = -1; second < 8; ++second) {
    const std::time_t at = now + second;
    std::tm local{};
    localtime_r(&at, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S.log", &local);
    std::ofstream(server.folder() + "LOGS/" + name) << "";
    taken.insert(name);
  }
  server.start();
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(server.request(add("d" + std::to_string(i))),
              "OK\r\ndocument " + std::to_string(i) + "\r\n");
    ASSERT_EQ(server.request("commit;"), "OK\r\n");
  }
  std::set<string> logs;
  for (const auto& entry : fs::directory_iterator(server.folder() + "LOGS")) {
    const string name = entry.path().filename().string();
    if (name != "current.log" && !taken.contains(name)) logs.insert(name);
  }
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_GT(*logs.begin(), *taken.rbegin());
  EXPECT_TRUE(readFile(server.folder() + "LOGS/" + *logs.rbegin()).find("d2") != string::npos);
}

// Retention by age and by count together: the start removes the dated logs
// outside both limits; each commit keeps the newest logs; current.log, and
// whatever is not a dated log, stay; a kill after the commits replays nothing
// lost.
TEST(RequestLogTest, RetentionRemovesOnlyLogsOutsideEveryLimit) {
  ServerProcess server(e2e::ServerOptions{.arguments = {"--keep-log-days", "7",
                                                        "--keep-log-commits", "2"}});
  const string logs = server.folder() + "LOGS/";
  auto putLog = [&](const string& name, std::chrono::hours age) {
    std::ofstream(logs + name) << name;
    fs::last_write_time(logs + name, fs::file_time_type::clock::now() - age);
  };
  const std::chrono::hours month(24 * 30);
  putLog("20200101000000.log", month);
  putLog("20200101000000_000001.log", month);
  putLog("20200102000000.log", std::chrono::hours(1));  // recent by its file time
  putLog("archive.log", month);
  auto datedLogs = [&] {
    std::set<string> names;
    for (const auto& entry : fs::directory_iterator(logs)) {
      const string name = entry.path().filename().string();
      if (name != "current.log" && name != "archive.log") names.insert(name);
    }
    return names;
  };
  server.start();
  // Answered only once the start-up is done.
  ASSERT_EQ(server.request(kCreate), "OK\r\n");
  // The suffixed name is the newer of the two month-old logs: the second
  // newest log of all, kept by count.
  EXPECT_EQ(datedLogs(), (std::set<string>{"20200101000000_000001.log", "20200102000000.log"}));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(server.request(add("d" + std::to_string(i))),
              "OK\r\ndocument " + std::to_string(i) + "\r\n");
    ASSERT_EQ(server.request("commit;"), "OK\r\n");
  }
  // The month-old log fell out of the newest two; the rest are recent.
  EXPECT_EQ(datedLogs().size(), 4u);
  ASSERT_EQ(server.request(add("d3")), "OK\r\ndocument 3\r\n");
  server.kill();
  // Past the age limit, only the two newest stay.
  for (const string& name : datedLogs()) {
    fs::last_write_time(logs + name, fs::file_time_type::clock::now() - month);
  }
  server.start();
  EXPECT_NE(server.request("get document 3 from table a;").find("d3"), string::npos);
  const std::set<string> left = datedLogs();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(readFile(logs + *left.rbegin()).find("d2") != string::npos);
  EXPECT_TRUE(fs::exists(logs + "archive.log"));
}

// An answer that would outgrow the largest request is refused with a clear
// error before it is built, and the server goes on.
TEST(RequestLogTest, AnAnswerLargerThanTheCeilingIsRefused) {
  ServerProcess server;
  server.start();
  ASSERT_EQ(server.request("create table big alias #0## { field body alias #0## : text { }; };"),
            "OK\r\n");
  ASSERT_EQ(server.request("add document { field body = " + quotedValue(string(4 << 20, 'b')) +
                           "; } to table big;"),
            "OK\r\ndocument 0\r\n");
  string get = "get";
  for (int i = 0; i < 70; ++i) get += " document 0 from table big;";  // 280 MiB
  const string answer = server.request(get);
  EXPECT_TRUE(answer.starts_with("ERROR\r\n")) << answer.substr(0, 200);
  EXPECT_LT(answer.size(), 1000u);
  EXPECT_EQ(server.request("get table big length;"), "OK\r\n1\r\n1\r\n");
}

}  // namespace
