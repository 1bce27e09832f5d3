#include "core/logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/execution_lane.h"
#include "core/parser.h"
#include "core/texts.h"
#include "storage/disk_or_memory_error.h"
#include "storage/os_fault_seam.h"

namespace {

using std::string;
namespace fs = std::filesystem;
namespace seam = os::seam;

string usersText(const string& adminPassword) {
  return "User: admin\r\nPassword: " + adminPassword + "\r\nLevel: 4\r\n";
}

string request(const string& statement) { return "User: admin\r\nPassword: pw\r\n" + statement; }

// A request that leaves a trace without any table: it replaces users.txt.
// The password stays "pw" so later requests still authenticate; the level
// line's spacing tells the versions apart.
string setUsers(int version) {
  string users = usersText("pw") + "User: u" + std::to_string(version) + "\r\nPassword: \r\nLevel: 1\r\n";
  return request("set users #" + std::to_string(users.size()) + "#" + users + "#;");
}

string record(const string& text) {
  string out;
  const auto length = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(length >> shift));
  return out + text;
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorl-logger-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = string(pattern) + "/";
    fs::create_directory(folder_ + "DATA");
    fs::create_directory(folder_ + "LOGS");
    put("users.txt", usersText("pw"));
  }
  void TearDown() override {
    seam::reset();
    fs::remove_all(folder_);
  }

  void put(const string& name, const string& bytes) {
    std::ofstream(folder_ + name, std::ios::binary) << bytes;
  }
  string read(const string& name) {
    std::ifstream in(folder_ + name, std::ios::binary);
    return string(std::istreambuf_iterator<char>(in), {});
  }
  ServerPaths paths() const { return ServerPaths::forFolder(folder_); }
  string logDir() const { return folder_ + "LOGS/"; }

  // The dated files of the log directory.
  std::vector<string> datedLogs() const {
    std::set<string> names;
    for (const auto& entry : fs::directory_iterator(logDir())) {
      string name = entry.path().filename().string();
      if (name != "current.log") names.insert(name);
    }
    return {names.begin(), names.end()};
  }

  // Whether users.txt holds the user of setUsers(version).
  bool hasUser(int version) { return read("users.txt").find("u" + std::to_string(version) + "\r\n") != string::npos; }

  // A start of the server: executor (with recovery), then the log with its
  // replay. Returns what the replay printed.
  string start(std::unique_ptr<Parser>& parser, std::unique_ptr<Logger>& logger) {
    logger.reset();
    parser = std::make_unique<Parser>(paths());
    ::testing::internal::CaptureStdout();
    try {
      logger = std::make_unique<Logger>(logDir(), *parser);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  string folder_;
};

TEST_F(LoggerTest, RecordsAreLengthAndTextAndNothingElse) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), "");  // no log: nothing to replay
  EXPECT_TRUE(logger->active());
  EXPECT_EQ(read("LOGS/current.log"), "");
  ASSERT_TRUE(logger->write("abc"));
  ASSERT_TRUE(logger->write(""));
  ASSERT_TRUE(logger->write(string(300, 'x')));
  EXPECT_EQ(read("LOGS/current.log"), record("abc") + record("") + record(string(300, 'x')));
  EXPECT_EQ(read("LOGS/current.log").substr(0, 4), string("\x03\x00\x00\x00", 4));
}

TEST_F(LoggerTest, ReplayRunsEveryRecordAndKeepsThem) {
  const string log = record(setUsers(1)) + record(request("get users;")) + record("garbage");
  put("LOGS/current.log", log);
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger),
            "Найден лог запросов перед аварийным завершением - повторяем\n***\n"
            "Обработка лога успешно завершена\n");
  EXPECT_TRUE(hasUser(1));
  // The replayed records stay; new ones follow them.
  ASSERT_TRUE(logger->write("next"));
  EXPECT_EQ(read("LOGS/current.log"), log + record("next"));
}

TEST_F(LoggerTest, AnEmptyLogReplaysNothing) {
  put("LOGS/current.log", "");
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger),
            "Найден лог запросов перед аварийным завершением - повторяем\n\n"
            "Обработка лога успешно завершена\n");
}

TEST_F(LoggerTest, ALastRecordCutShortIsReportedAndNeverRuns) {
  const string whole = record(setUsers(1));
  const string torn = record(setUsers(2)).substr(0, 20);
  put("LOGS/current.log", whole + torn);
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger),
            "Найден лог запросов перед аварийным завершением - повторяем\n"
            "Последняя запись лога запросов неполная (20 байт) - отброшена\n*\n"
            "Обработка лога успешно завершена\n");
  EXPECT_TRUE(hasUser(1));
  EXPECT_FALSE(hasUser(2));
  ASSERT_TRUE(logger->write("next"));
  EXPECT_EQ(read("LOGS/current.log"), whole + record("next"));
}

TEST_F(LoggerTest, ARecordThatCannotBeWrittenWholeIsTakenBack) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write("first"));
  {
    seam::Guard guard;
    seam::failAt(seam::Op::write, 2, ENOSPC);  // the second half of the record
    EXPECT_FALSE(logger->write("second"));
    EXPECT_EQ(read("LOGS/current.log"), record("first"));
    seam::failAt(seam::Op::write, 1, 0);  // half the bytes, reported as done
    EXPECT_FALSE(logger->write("second"));
    EXPECT_EQ(read("LOGS/current.log"), record("first"));
  }
  ASSERT_TRUE(logger->write("third"));
  EXPECT_EQ(read("LOGS/current.log"), record("first") + record("third"));
}

TEST_F(LoggerTest, ALogThatCannotBeCutBackRefusesRecordsUntilItMoves) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write("first"));
  {
    seam::Guard guard;
    seam::failAt(seam::Op::write, 1, ENOSPC);
    seam::failAt(seam::Op::setEnd, 1, EIO);
    EXPECT_FALSE(logger->write("second"));
  }
  EXPECT_FALSE(logger->write("third"));
  logger->rotate();
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(read("LOGS/" + datedLogs()[0]), record("first"));
  EXPECT_TRUE(logger->write("fourth"));
  EXPECT_EQ(read("LOGS/current.log"), record("fourth"));
}

TEST_F(LoggerTest, RotationUsesDatedNamesAndWaitsForAFreeOne) {
  std::tm t{};
  t.tm_year = 107;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(Logger::datedName(t), "20070305140309.log");

  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  logger->rotate();  // nothing written: no dated file
  EXPECT_TRUE(datedLogs().empty());
  ASSERT_TRUE(logger->write("one"));
  logger->rotate();
  ASSERT_TRUE(logger->write("two"));
  logger->rotate();  // the same second: waits for the next name
  std::vector<string> logs = datedLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(read("LOGS/" + logs[0]), record("one"));
  EXPECT_EQ(read("LOGS/" + logs[1]), record("two"));
  EXPECT_EQ(read("LOGS/current.log"), "");
}

TEST_F(LoggerTest, NoFreeNameAfterThreeTriesFailsTheRotation) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write("one"));
  const std::time_t now = std::time(nullptr);
  for (int second = 0; second < 5; ++second) {
    std::time_t at = now + second;
    std::tm local{};
    localtime_r(&at, &local);
    put("LOGS/" + Logger::datedName(local), "");
  }
  EXPECT_THROW(logger->rotate(), DiskOrMemoryError);
  EXPECT_EQ(read("LOGS/current.log"), record("one"));
  EXPECT_TRUE(logger->write("two"));
}

TEST_F(LoggerTest, CloseMovesTheRecordsAsideAndDeletesTheLog) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write("one"));
  logger->close();
  EXPECT_FALSE(fs::exists(logDir() + "current.log"));
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(start(parser, logger), "");
}

TEST_F(LoggerTest, AMissingLogDirectorySwitchesLoggingOff) {
  fs::remove_all(logDir());
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), "");
  EXPECT_FALSE(logger->active());
  EXPECT_TRUE(logger->write("one"));
  logger->rotate();
  logger->close();
  EXPECT_FALSE(fs::exists(logDir()));
}

// A replayed commit moves the log aside at its own commit point: the dated
// file gets the records up to the commit, current.log the ones after it.
TEST_F(LoggerTest, AReplayedCommitMovesTheRecordsBeforeItAside) {
  const string before = record(setUsers(1)) + record(request("commit;"));
  const string after = record(setUsers(2));
  put("LOGS/current.log", before + after);
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  EXPECT_TRUE(hasUser(2));
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(read("LOGS/" + datedLogs()[0]), before);
  EXPECT_EQ(read("LOGS/current.log"), after);
  ASSERT_TRUE(logger->write("next"));
  EXPECT_EQ(read("LOGS/current.log"), after + record("next"));
}

// The machine stops at every file-changing call of a replay that commits;
// the next start ends with the same log and the same users.
TEST_F(LoggerTest, ACrashAnywhereInAReplayedCommitLosesAndRepeatsNothing) {
  const string before = record(setUsers(1)) + record(request("commit;"));
  const string after = record(setUsers(2));
  for (uint64_t crashAt = 1;; ++crashAt) {
    SCOPED_TRACE("crash at call " + std::to_string(crashAt));
    TearDown();
    SetUp();
    put("LOGS/current.log", before + after);
    std::unique_ptr<Parser> parser;
    std::unique_ptr<Logger> logger;
    bool crashed = false;
    {
      seam::Guard guard;
      seam::crashAt(crashAt);
      try {
        start(parser, logger);
      } catch (const seam::SimulatedCrash&) {
        crashed = true;
      }
      parser.reset();
    }
    start(parser, logger);
    EXPECT_TRUE(hasUser(2));
    ASSERT_EQ(datedLogs().size(), 1u);
    EXPECT_EQ(read("LOGS/" + datedLogs()[0]).substr(0, before.size()), before);
    EXPECT_EQ(read("LOGS/current.log"), after);
    EXPECT_FALSE(fs::exists(logDir() + "next.log"));
    if (!crashed) break;
  }
}

// Once a storage failure has stopped the server, requests are refused and
// not logged: none of them may take effect at the next start.
TEST_F(LoggerTest, RequestsRefusedInTheErrorStateAreNotLogged) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  StringBuffer answer;
  runRequest(*parser, *logger,
             request("create table a alias #0## { field f alias #0## : text { }; };"), answer);
  ASSERT_EQ(answer, "OK\r\n");
  start(parser, logger);  // the table's files are closed again
  {
    seam::Guard guard;
    seam::failAt(seam::Op::open, 1, EIO, true);
    runRequest(*parser, *logger, request("get table a length;"), answer);
  }
  ASSERT_TRUE(parser->inErrorState()) << answer;
  const string logged = read("LOGS/current.log");
  runRequest(*parser, *logger, setUsers(1), answer);
  EXPECT_EQ(answer, "ERROR\r\n" + texts::oem("сервер в состоянии ошибки, требуется перезагрузка"));
  EXPECT_EQ(read("LOGS/current.log"), logged);
  start(parser, logger);
  EXPECT_FALSE(hasUser(1));
}

}  // namespace
