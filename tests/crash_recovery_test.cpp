// A server killed at any instant restarts with every request it executed
// before the kill present exactly once and every table consistent: killed
// at each step of a commit, of a table creation, of a removal, in the middle
// of writing a log record, during a replayed commit, and at random moments
// of a random workload (a few rounds; many with VORL_LONG_TESTS set).
//
// Named steps are reached through the test-only switch VORL_CRASH_AT of the
// server, which makes the process kill itself when it gets there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/test_texts.h"
#include "support/server_process.h"

namespace {

using test_texts::quotedValue;

using std::string;
namespace fs = std::filesystem;

string createTable(const string& name) {
  return "create table " + name +
         " alias #0## { field title alias #0## : text { index w #5#words#; }; };";
}

string addTo(const string& table, const string& title, const string& tail = "") {
  return "add document { field title = " + quotedValue(title) + "; } to table " + table + tail + ";";
}

// Starts the server with VORL_CRASH_AT set to `point`. False when the server
// was seen to die during its start-up (a crash point reached by the replay).
bool startWithCrashPoint(e2e::ServerProcess& server, const string& point) {
  ::setenv("VORL_CRASH_AT", point.c_str(), 1);
  bool started = true;
  try {
    server.start();
  } catch (const std::exception&) {
    started = false;
  }
  ::unsetenv("VORL_CRASH_AT");
  return started;
}

// Sends a statement that is to kill the server: no answer comes back.
void requestKilling(e2e::ServerProcess& server, const string& statement) {
  EXPECT_THROW(server.client().request(statement), vorl::ClientError) << statement;
  EXPECT_EQ(server.waitForExit(), -SIGKILL);
}

// The titles of a table's documents in number order, and how many are
// current; "absent" when the table does not exist.
string tableState(const e2e::ServerProcess& server, const string& table) {
  const string length = server.request("get table " + table + " length;");
  if (length.rfind("OK\r\n", 0) != 0) return "absent";
  const size_t current = std::stoul(length.substr(4));
  const size_t stored = std::stoul(length.substr(length.find("\r\n", 4) + 2));
  string state = "current " + std::to_string(current) + ":";
  for (size_t n = 0; n < stored; ++n) {
    const string document =
        server.request("get document " + std::to_string(n) + " from table " + table + ";");
    const string marker = "field title = #";
    const size_t at = document.find(marker);
    if (at == string::npos) return "bad document " + std::to_string(n) + ": " + document;
    const size_t hash = document.find('#', at + marker.size());
    const size_t size = std::stoul(document.substr(at + marker.size()));
    state += " " + document.substr(hash + 1, size);
  }
  return state;
}

// Every check of a restarted server is repeated after one more kill and
// restart: nothing may be replayed a second time.
template <class Check>
void checkTwice(e2e::ServerProcess& server, Check&& check) {
  server.start();
  check();
  server.kill();
  server.start();
  check();
}

const string kCommitUndone = "прерванное сохранение таблиц (commit) отменено при запуске";
const string kCommitFinished = "прерванное сохранение таблиц (commit) завершено при запуске";

// Whether the console holds `text` exactly when `expected`.
void expectConsole(const e2e::ServerProcess& server, const string& text, bool expected) {
  EXPECT_EQ(server.console().find(text) != string::npos, expected) << text << "\n" << server.console();
}

TEST(CrashRecoveryTest, KilledAtEachStepOfACommit) {
  // Each point, and what the start-up after it reports of the commit.
  const std::pair<const char*, const string*> points[] = {
      {"commit.marker-written", &kCommitUndone},   {"commit.phase1-table", &kCommitUndone},
      {"commit.phase1-table@2", &kCommitUndone},   {"commit.commit-point", &kCommitFinished},
      {"log.renamed", &kCommitFinished},           {"commit.log-rotated", &kCommitFinished},
      {"commit.phase2-table", &kCommitFinished},   {"commit.phase2-table@2", &kCommitFinished},
      {"commit.marker-deleted", nullptr},
  };
  for (const auto& [point, report] : points) {
    SCOPED_TRACE(point);
    e2e::ServerProcess server;
    ASSERT_TRUE(startWithCrashPoint(server, point));
    ASSERT_EQ(server.request(createTable("a")), "OK\r\n");
    ASSERT_EQ(server.request(createTable("b")), "OK\r\n");
    ASSERT_EQ(server.request(addTo("a", "a0")), "OK\r\ndocument 0\r\n");
    ASSERT_EQ(server.request(addTo("b", "b0")), "OK\r\ndocument 0\r\n");
    ASSERT_EQ(server.request(addTo("a", "a1", " replacing 0")), "OK\r\ndocument 1\r\n");
    requestKilling(server, "commit;");
    checkTwice(server, [&] {
      EXPECT_EQ(tableState(server, "a"), "current 1: a0 a1");
      EXPECT_EQ(tableState(server, "b"), "current 1: b0");
      EXPECT_EQ(server.request("get index a.title.w from 0 length 10;"), "OK\r\n#2#A1#\r\n");
    });
    expectConsole(server, kCommitUndone, report == &kCommitUndone);
    expectConsole(server, kCommitFinished, report == &kCommitFinished);
    ASSERT_EQ(server.request(addTo("b", "b1")), "OK\r\ndocument 1\r\n");
  }
}

TEST(CrashRecoveryTest, KilledAtEachStepOfATableCreation) {
  const char* points[] = {"create.marker-written", "create.structure-written",
                          "create.table-created", "create.index-created",
                          "create.files-created"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    e2e::ServerProcess server;
    ASSERT_TRUE(startWithCrashPoint(server, point));
    ASSERT_EQ(server.request(addTo("none", "x")).rfind("ERROR\r\n", 0), 0u);
    requestKilling(server, createTable("a"));
    checkTwice(server, [&] {
      EXPECT_EQ(server.request("get table names;"), "OK\r\n1\r\na\r\n");
      EXPECT_EQ(tableState(server, "a"), "current 0:");
    });
    // Undone by the recovery, then created again by the replay.
    expectConsole(server, "незавершённое создание таблицы a отменено при запуске", true);
    ASSERT_EQ(server.request(addTo("a", "a0")), "OK\r\ndocument 0\r\n");
  }
}

TEST(CrashRecoveryTest, KilledAtEachStepOfATableRemoval) {
  const char* points[] = {"drop.marker-written", "drop.committed", "drop.closed",
                          "drop.files-deleted"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    e2e::ServerProcess server;
    ASSERT_TRUE(startWithCrashPoint(server, point));
    ASSERT_EQ(server.request(createTable("a")), "OK\r\n");
    ASSERT_EQ(server.request(createTable("b")), "OK\r\n");
    ASSERT_EQ(server.request(addTo("a", "a0")), "OK\r\ndocument 0\r\n");
    ASSERT_EQ(server.request("commit;"), "OK\r\n");
    ASSERT_EQ(server.request(addTo("a", "a1")), "OK\r\ndocument 1\r\n");
    ASSERT_EQ(server.request(addTo("b", "b0")), "OK\r\ndocument 0\r\n");
    requestKilling(server, "drop table a;");
    checkTwice(server, [&] {
      EXPECT_EQ(server.request("get table names;"), "OK\r\n1\r\nb\r\n");
      EXPECT_EQ(tableState(server, "b"), "current 1: b0");
      for (const auto& entry : fs::directory_iterator(server.folder() + "DATA")) {
        EXPECT_NE(entry.path().filename().string().rfind("a.", 0), 0u) << entry.path();
      }
    });
    expectConsole(server, "удаление таблицы a завершено при запуске", true);
  }
}

TEST(CrashRecoveryTest, ARecordCutShortIsDroppedAndReported) {
  e2e::ServerProcess server;
  // The fourth record: create, add, add, then this one.
  ASSERT_TRUE(startWithCrashPoint(server, "log.record-half-written@4"));
  ASSERT_EQ(server.request(createTable("a")), "OK\r\n");
  ASSERT_EQ(server.request(addTo("a", "a0")), "OK\r\ndocument 0\r\n");
  ASSERT_EQ(server.request(addTo("a", "a1")), "OK\r\ndocument 1\r\n");
  requestKilling(server, addTo("a", "never"));
  checkTwice(server, [&] { EXPECT_EQ(tableState(server, "a"), "current 2: a0 a1"); });
  EXPECT_NE(server.console().find("Последняя запись лога запросов неполная"), string::npos);
}

// A log holding a commit with requests after it (as a log of an older
// server may): the replay commits at that point, and a kill anywhere in that
// commit neither loses the later requests nor repeats the earlier ones.
TEST(CrashRecoveryTest, KilledDuringAReplayedCommit) {
  const char* points[] = {"commit.marker-written", "commit.commit-point", "log.renamed",
                          "commit.log-rotated", "commit.marker-deleted"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    e2e::ServerProcess server;
    auto body = [&](const string& statement) {
      return "User: admin\r\nPassword: " + server.adminPassword() + "\r\n" + statement;
    };
    string log;
    for (const string& statement : {createTable("a"), addTo("a", "a0"), string("commit;"),
                                    addTo("a", "a1"), addTo("a", "a2", " replacing 0")}) {
      const string text = body(statement);
      for (int shift = 0; shift < 32; shift += 8) log.push_back(static_cast<char>(text.size() >> shift));
      log += text;
    }
    std::ofstream(server.folder() + "LOGS/current.log", std::ios::binary) << log;
    // The server listens before it replays: it may die after start() returned.
    if (startWithCrashPoint(server, point)) {
      EXPECT_EQ(server.waitForExit(), -SIGKILL);
    }
    checkTwice(server, [&] { EXPECT_EQ(tableState(server, "a"), "current 2: a0 a1 a2"); });
  }
}

// ---- Random workload -----------------------------------------------------------

// What the clients were told: the tables and the titles of their documents,
// with the numbers of the replaced ones.
struct Model {
  std::map<string, std::vector<string>> tables;
  std::map<string, std::set<size_t>> replaced;

  string state(const string& table) const {
    auto it = tables.find(table);
    if (it == tables.end()) return "absent";
    string text = "current " + std::to_string(it->second.size() - replaced.at(table).size()) + ":";
    for (const string& title : it->second) text += " " + title;
    return text;
  }
};

// One random statement and the model as it is once the statement has run.
struct Step {
  string statement;
  string expected;  // the answer
  Model after;
};

Step randomStep(const Model& model, std::mt19937& random, int& counter) {
  static const std::vector<string> names = {"ta", "tb", "tc"};
  Step step{"", "OK\r\n", model};
  const string table = names[random() % names.size()];
  const bool exists = model.tables.count(table) != 0;
  const int choice = static_cast<int>(random() % 100);
  if (!exists) {
    step.statement = createTable(table);
    step.after.tables[table];
    step.after.replaced[table];
  } else if (choice < 4) {
    step.statement = "drop table " + table + ";";
    step.after.tables.erase(table);
    step.after.replaced.erase(table);
  } else if (choice < 12) {
    step.statement = "commit;";
  } else {
    std::vector<string>& titles = step.after.tables[table];
    std::set<size_t>& replaced = step.after.replaced[table];
    const string title = "d" + std::to_string(++counter);
    string tail;
    if (choice < 40 && titles.size() > replaced.size()) {
      size_t victim = random() % titles.size();
      while (replaced.count(victim)) victim = (victim + 1) % titles.size();
      tail = " replacing " + std::to_string(victim);
      replaced.insert(victim);
    }
    step.statement = addTo(table, title, tail);
    step.expected = "OK\r\ndocument " + std::to_string(titles.size()) + "\r\n";
    titles.push_back(title);
  }
  return step;
}

TEST(CrashRecoveryTest, RandomWorkloadKilledAtRandomMoments) {
  const bool long_run = std::getenv("VORL_LONG_TESTS") != nullptr;
  const int rounds = long_run ? 60 : 4;
  std::mt19937 random(20240611);
  e2e::ServerProcess server;
  Model model;
  int counter = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    server.start();
    // A killer stops the server from outside after a random moment.
    const auto delay = std::chrono::milliseconds(50 + random() % 400);
    std::thread killer([&server, delay] {
      std::this_thread::sleep_for(delay);
      ::kill(server.pid(), SIGKILL);
    });
    std::optional<Step> inFlight;
    for (;;) {
      Step step = randomStep(model, random, counter);
      string answer;
      try {
        answer = server.client().request(step.statement).text;
      } catch (const vorl::ClientError&) {
        inFlight = step;  // sent, perhaps executed, never answered
        break;
      }
      ASSERT_EQ(answer, step.expected) << step.statement;
      model = step.after;
    }
    killer.join();
    server.waitForExit();

    server.start();
    // The request in flight either ran (and is there once) or did not.
    std::map<string, string> seen;
    for (const string& table : {string("ta"), string("tb"), string("tc")}) {
      seen[table] = tableState(server, table);
    }
    bool matchesBefore = true;
    bool matchesAfter = inFlight.has_value();
    for (const auto& [table, state] : seen) {
      matchesBefore = matchesBefore && state == model.state(table);
      matchesAfter = matchesAfter && state == inFlight->after.state(table);
    }
    ASSERT_TRUE(matchesBefore || matchesAfter)
        << "seen: ta=" << seen["ta"] << " tb=" << seen["tb"] << " tc=" << seen["tc"]
        << "\nmodel: ta=" << model.state("ta") << " tb=" << model.state("tb")
        << " tc=" << model.state("tc") << "\nin flight: "
        << (inFlight ? inFlight->statement : string("none"));
    if (!matchesBefore) model = inFlight->after;
    server.kill();
  }
}

}  // namespace
