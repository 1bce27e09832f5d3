#include "core/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/test_scratch_folder.h"
#include "base/texts.h"
#include "core/execution_lane.h"
#include "core/log_record.h"
#include "core/parser.h"
#include "storage/disk_or_memory_error.h"
#include "storage/os_fault_seam.h"

namespace {

using std::string;
namespace fs = std::filesystem;
namespace seam = os::seam;

const string kReplayStart = "Найден лог запросов перед аварийным завершением - повторяем\n";
const string kReplayEnd = "\nОбработка лога успешно завершена\n";

string usersText(const string& adminPassword, int writerLevel = 2) {
  return "User: admin\r\nPassword: " + adminPassword +
         "\r\nLevel: 4\r\nUser: writer\r\nPassword: w\r\nLevel: " + std::to_string(writerLevel) +
         "\r\n";
}

string request(const string& statement, const string& user = "admin",
               const string& password = "pw") {
  return "User: " + user + "\r\nPassword: " + password + "\r\n" + statement;
}

// A statement that leaves a trace in the data folder: table tN.
string createTable(int n) {
  return "create table t" + std::to_string(n) + " alias #0## { field f alias #0## : text { }; };";
}

RequestOrigin admin(int64_t time = 1000) { return RequestOrigin{"admin", 4, time}; }

string statementRecord(const string& statement, const RequestOrigin& origin = admin()) {
  return logRecordBytes(LogRecordKind::statement, origin, statement);
}

// The record format of earlier versions: a length and the whole request.
string legacyRecord(const string& text) {
  string out;
  const auto length = static_cast<uint32_t>(text.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(length >> shift));
  return out + text;
}

class LoggerTest : public ::testing::Test {
 protected:
  // Also called again to start a case afresh.
  void SetUp() override {
    scratch_ = std::make_unique<ScratchFolder>();
    folder_ = scratch_->path() + "/";
    fs::create_directory(folder_ + "DATA");
    fs::create_directory(folder_ + "LOGS");
    put("users.txt", usersText("pw"));
  }
  void TearDown() override {
    seam::reset();
    scratch_.reset();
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
  bool hasTable(int n) const {
    return fs::exists(folder_ + "DATA/t" + std::to_string(n) + ".structure");
  }

  // The dated files of the log directory, in name order.
  std::vector<string> datedLogs() const {
    std::set<string> names;
    for (const auto& entry : fs::directory_iterator(logDir())) {
      string name = entry.path().filename().string();
      if (name != "current.log") names.insert(name);
    }
    return {names.begin(), names.end()};
  }

  // The records of a log file.
  std::vector<LogRecord> records(const string& name) {
    int fd = ::open((folder_ + name).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    LogReader reader(fd, fs::file_size(folder_ + name));
    std::vector<LogRecord> out;
    LogRecord record;
    while (reader.next(record) == LogReader::Result::record) out.push_back(record);
    ::close(fd);
    return out;
  }

  // A start of the server: executor (with recovery), then the log with its
  // replay. Returns what the start printed.
  string start(std::unique_ptr<Parser>& parser, std::unique_ptr<Logger>& logger) {
    logger.reset();
    parser.reset();
    ::testing::internal::CaptureStdout();
    try {
      parser = std::make_unique<Parser>(paths());
      logger = std::make_unique<Logger>(logDir(), *parser);
    } catch (...) {
      lastOutput_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
    return ::testing::internal::GetCapturedStdout();
  }

  string run(Parser& parser, Logger& logger, const string& text) {
    StringBuffer answer;
    runRequest(parser, logger, text, answer);
    return answer;
  }

  std::unique_ptr<ScratchFolder> scratch_;
  string folder_;
  string lastOutput_;  // of a start that threw
};

// What reaches the log: only requests whose user passed authentication and
// that may change something, with user, level and time but no password.
TEST_F(LoggerTest, OnlyAuthenticatedChangesAreLoggedWithoutPasswords) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), "");  // no log: nothing to replay
  EXPECT_EQ(read("LOGS/current.log"), "");
  EXPECT_EQ(fs::status(logDir() + "current.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const std::time_t before = std::time(nullptr);
  run(*parser, *logger, request("get table names;"));
  run(*parser, *logger, request("select from nowhere where x.y = #1#1#;"));
  run(*parser, *logger, request(createTable(1), "admin", "wrong"));
  run(*parser, *logger, request(createTable(1), "nobody", "pw"));
  EXPECT_TRUE(parser->logonFailed());
  run(*parser, *logger, "User: admin\r\nPass");
  EXPECT_FALSE(parser->logonFailed());
  EXPECT_EQ(read("LOGS/current.log"), "");

  ASSERT_EQ(run(*parser, *logger, request(createTable(1))), "OK\r\n");
  const string users = usersText("pw2");
  const string setUsers = "set users #" + std::to_string(users.size()) + "#" + users + "#;";
  ASSERT_EQ(run(*parser, *logger, request(setUsers)), "OK\r\n");
  ASSERT_EQ(run(*parser, *logger, request(createTable(2), "writer", "w")).substr(0, 7),
            "ERROR\r\n");

  const string log = read("LOGS/current.log");
  EXPECT_EQ(log.find("pw2"), string::npos);
  EXPECT_EQ(log.find("Password"), string::npos);
  EXPECT_EQ(log.find("Level"), string::npos);
  const std::vector<LogRecord> logged = records("LOGS/current.log");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].kind, LogRecordKind::statement);
  EXPECT_EQ(logged[0].text, createTable(1));
  EXPECT_EQ(logged[0].origin.user, "admin");
  EXPECT_EQ(logged[0].origin.level, 4u);
  EXPECT_GE(logged[0].origin.startTime, before);
  EXPECT_LE(logged[0].origin.startTime, std::time(nullptr));
  EXPECT_EQ(logged[1].kind, LogRecordKind::usersReplaced);
  EXPECT_EQ(logged[1].text, "");
  // Refused for lack of rights: it stays, and is refused again at replay.
  EXPECT_EQ(logged[2].origin.user, "writer");
  EXPECT_EQ(logged[2].origin.level, 2u);
}

// A replay runs each record as it first ran: at its recorded level and
// time, whatever users.txt says now, and never repeats a users change.
TEST_F(LoggerTest, ReplayUsesTheRecordedUserLevelAndTime) {
  const string log = statementRecord(createTable(1), RequestOrigin{"gone", 3, 1000}) +
                     statementRecord(createTable(2), RequestOrigin{"writer", 2, 1000}) +
                     logRecordBytes(LogRecordKind::usersReplaced, admin(), "") +
                     statementRecord("add document { field f = #1#x#; } to table t1;",
                                     RequestOrigin{"gone", 3, 1234567890});
  put("LOGS/current.log", log);
  put("users.txt", usersText("other", 4));  // "gone" is unknown, "writer" now level 4
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), kReplayStart + "****" + kReplayEnd);
  EXPECT_TRUE(hasTable(1));
  EXPECT_FALSE(hasTable(2));  // refused at level 2, as when it ran
  EXPECT_EQ(read("users.txt"), usersText("other", 4));
  const string meta =
      run(*parser, *logger, request("get document 0 from table t1 meta;", "admin", "other"));
  EXPECT_NE(meta.find("gone"), string::npos) << meta;
  EXPECT_NE(meta.find("2009"), string::npos) << meta;  // 1234567890 is in February 2009
  // The replayed records stay; new ones follow them.
  ASSERT_EQ(run(*parser, *logger, request(createTable(3), "admin", "other")), "OK\r\n");
  EXPECT_EQ(read("LOGS/current.log").substr(0, log.size()), log);
  EXPECT_EQ(records("LOGS/current.log").size(), 5u);
}

// A log written by the version before records kept user and level replays
// as it did then: each request authenticated against users.txt.
TEST_F(LoggerTest, ALogOfTheEarlierFormatStillReplays) {
  const string log = legacyRecord(request(createTable(1))) +
                     legacyRecord(request(createTable(2), "admin", "bad")) +
                     legacyRecord("garbage");
  put("LOGS/current.log", log);
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), kReplayStart + "***" + kReplayEnd);
  EXPECT_TRUE(hasTable(1));
  EXPECT_FALSE(hasTable(2));
  ASSERT_EQ(run(*parser, *logger, request(createTable(3))), "OK\r\n");
  const std::vector<LogRecord> logged = records("LOGS/current.log");
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[0].kind, LogRecordKind::legacy);
  EXPECT_EQ(logged[3].kind, LogRecordKind::statement);
}

TEST_F(LoggerTest, AnEmptyLogReplaysNothing) {
  put("LOGS/current.log", "");
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), kReplayStart + kReplayEnd);
}

// A crash while writing leaves the last record short (or, after a power
// loss, damaged at the very end): it never ran and is dropped. Damage with
// whole records after it is no crash: the start stops and the log stays.
TEST_F(LoggerTest, ATornLastRecordIsDroppedAndADamagedOneStopsTheStart) {
  const string whole = statementRecord(createTable(1));
  string damaged = statementRecord(createTable(2));
  damaged[damaged.size() - 6] ^= 1;
  const struct {
    string log;
    string output;  // empty: the start stops
  } cases[] = {
      {whole + statementRecord(createTable(2)).substr(0, 20),
       kReplayStart + "Последняя запись лога запросов неполная (20 байт) - отброшена\n*" +
           kReplayEnd},
      {whole + damaged, kReplayStart + "Последняя запись лога запросов неполная (" +
                            std::to_string(damaged.size()) + " байт) - отброшена\n*" + kReplayEnd},
      {whole + damaged + statementRecord(createTable(3)), ""},
      {whole + "\xFFVL2\xFF\xFF\xFF\x7F" + string(40, 'x'), ""},  // an impossible length
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    put("LOGS/current.log", c.log);
    std::unique_ptr<Parser> parser;
    std::unique_ptr<Logger> logger;
    if (c.output.empty()) {
      EXPECT_THROW(start(parser, logger), StartupError);
      EXPECT_EQ(lastOutput_,
                kReplayStart + "\nЗапись 2 лога запросов (с байта " + std::to_string(whole.size()) +
                    ") повреждена - запуск остановлен, лог запросов оставлен как есть\n");
      EXPECT_FALSE(hasTable(1));  // nothing ran
      EXPECT_EQ(read("LOGS/current.log"), c.log);
      continue;
    }
    EXPECT_EQ(start(parser, logger), c.output);
    EXPECT_TRUE(hasTable(1));
    EXPECT_FALSE(hasTable(2));
    ASSERT_EQ(run(*parser, *logger, request(createTable(4))), "OK\r\n");
    EXPECT_TRUE(read("LOGS/current.log").starts_with(whole));
    EXPECT_EQ(records("LOGS/current.log").size(), 2u);
  }
}

TEST_F(LoggerTest, ARecordThatCannotBeWrittenWholeIsTakenBack) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write(admin(), RequestKind::change, "first"));
  const string first = read("LOGS/current.log");
  {
    seam::Guard guard;
    seam::failAt(seam::Op::write, 1, ENOSPC);
    EXPECT_FALSE(logger->write(admin(), RequestKind::change, "second"));
    EXPECT_EQ(read("LOGS/current.log"), first);
    seam::failAt(seam::Op::write, 1, 0);  // half the bytes, reported as done
    EXPECT_FALSE(logger->write(admin(), RequestKind::change, "second"));
    EXPECT_EQ(read("LOGS/current.log"), first);
  }
  ASSERT_TRUE(logger->write(admin(), RequestKind::change, "third"));
  EXPECT_EQ(read("LOGS/current.log"), first + statementRecord("third"));
}

// A record goes to the system in one write, whatever its size (the crash
// tests split it only when their crash point between the halves is armed).
TEST_F(LoggerTest, ARecordIsOneWrite) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  string expected;
  for (const string& statement : {string("short"), string(3u << 20, 'x')}) {
    seam::Guard guard;
    ASSERT_TRUE(logger->write(admin(), RequestKind::change, statement));
    EXPECT_EQ(seam::calls(seam::Op::write), 1u) << statement.size() << " bytes";
    expected += statementRecord(statement);
  }
  EXPECT_EQ(read("LOGS/current.log"), expected);
}

TEST_F(LoggerTest, ALogThatCannotBeCutBackRefusesRecordsUntilItMoves) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write(admin(), RequestKind::change, "first"));
  {
    seam::Guard guard;
    seam::failAt(seam::Op::write, 1, ENOSPC);
    seam::failAt(seam::Op::setEnd, 1, EIO);
    EXPECT_FALSE(logger->write(admin(), RequestKind::change, "second"));
  }
  EXPECT_FALSE(logger->write(admin(), RequestKind::change, "third"));
  logger->rotate();
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(read("LOGS/" + datedLogs()[0]), statementRecord("first"));
  EXPECT_TRUE(logger->write(admin(), RequestKind::change, "fourth"));
  EXPECT_EQ(read("LOGS/current.log"), statementRecord("fourth"));
}

// Dated names sort in the order of the logs, never wait and never fail:
// a name not after the newest one (the clock set back, a second commit in
// the same second) continues the newest stem with the next suffix.
TEST_F(LoggerTest, RotationNamesStaySortedWhateverTheClock) {
  std::tm t{};
  t.tm_year = 107;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 9;
  EXPECT_EQ(Logger::datedName(t), "20070305140309.log");
  const struct {
    const char* dated;
    const char* newest;
    const char* name;
  } cases[] = {
      {"20070305140309.log", "", "20070305140309.log"},
      {"20070305140309.log", "20070305140308.log", "20070305140309.log"},
      {"20070305140309.log", "20070305140308_000004.log", "20070305140309.log"},
      {"20070305140309.log", "20070305140309.log", "20070305140309_000001.log"},
      {"20070305140309.log", "20070305140309_000001.log", "20070305140309_000002.log"},
      {"20070305130309.log", "20070305140309_000009.log", "20070305140309_000010.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(Logger::nextLogName(c.dated, c.newest), c.name) << c.newest;

  // A log from an hour ahead (the clock was set back since): the next
  // rotations sort after it, at once.
  std::time_t later = std::time(nullptr) + 3600;
  std::tm local{};
  localtime_r(&later, &local);
  const string ahead = Logger::datedName(local);
  put("LOGS/" + ahead, "");
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  logger->rotate();  // nothing written: no dated file
  EXPECT_EQ(datedLogs().size(), 1u);
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_TRUE(logger->write(admin(), RequestKind::change, text));
    logger->rotate();
  }
  const string stem = ahead.substr(0, 14);
  EXPECT_EQ(datedLogs(), (std::vector<string>{ahead, stem + "_000001.log", stem + "_000002.log",
                                              stem + "_000003.log"}));
  EXPECT_EQ(read("LOGS/" + stem + "_000003.log"), statementRecord("three"));
  EXPECT_EQ(read("LOGS/current.log"), "");
}

TEST_F(LoggerTest, CloseMovesTheRecordsAsideAndDeletesTheLog) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_TRUE(logger->write(admin(), RequestKind::change, "one"));
  logger->close();
  EXPECT_FALSE(fs::exists(logDir() + "current.log"));
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(start(parser, logger), "");
}

// The server never runs without its request log.
TEST_F(LoggerTest, ALogDirectoryThatTakesNoFileStopsTheStart) {
  fs::remove_all(logDir());
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_THROW(start(parser, logger), StartupError);
  EXPECT_EQ(lastOutput_,
            "в папке лога запросов " + logDir() + " нельзя создать файл - запуск остановлен\n");
}

// A replayed commit moves the log aside at its own commit point: the dated
// file gets the records up to the commit, current.log the ones after it,
// and the replay goes on with those.
TEST_F(LoggerTest, AReplayedCommitMovesTheRecordsBeforeItAside) {
  const string before = statementRecord(createTable(1)) + statementRecord("commit;");
  const string after = statementRecord(createTable(2)) + statementRecord(createTable(3));
  put("LOGS/current.log", before + after);
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  EXPECT_EQ(start(parser, logger), kReplayStart + "****" + kReplayEnd);
  EXPECT_TRUE(hasTable(1) && hasTable(2) && hasTable(3));
  ASSERT_EQ(datedLogs().size(), 1u);
  EXPECT_EQ(read("LOGS/" + datedLogs()[0]), before);
  EXPECT_EQ(read("LOGS/current.log"), after);
  ASSERT_TRUE(logger->write(admin(), RequestKind::change, "next"));
  EXPECT_EQ(read("LOGS/current.log"), after + statementRecord("next"));
}

// The machine stops at every file-changing call of a replay that commits;
// the next start ends with the same log and the same tables.
TEST_F(LoggerTest, ACrashAnywhereInAReplayedCommitLosesAndRepeatsNothing) {
  const string before = statementRecord(createTable(1)) + statementRecord("commit;");
  const string after = statementRecord(createTable(2));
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
    }
    start(parser, logger);
    EXPECT_TRUE(hasTable(1) && hasTable(2));
    ASSERT_EQ(datedLogs().size(), 1u);
    EXPECT_EQ(read("LOGS/" + datedLogs()[0]).substr(0, before.size()), before);
    EXPECT_EQ(read("LOGS/current.log"), after);
    EXPECT_FALSE(fs::exists(logDir() + "next.log"));
    if (!crashed) break;
  }
}

// Once a storage failure has stopped the server, requests are refused and
// not logged; the request that met the failure is taken out of the log and
// answered with its error alone, so that none of it takes effect at the
// next start, which comes back to the state before it.
TEST_F(LoggerTest, ARequestEndingInTheErrorStateLeavesNoTrace) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_EQ(run(*parser, *logger, request(createTable(1))), "OK\r\n");
  ASSERT_EQ(run(*parser, *logger, request(createTable(2))), "OK\r\n");
  ASSERT_EQ(run(*parser, *logger, request("commit;")), "OK\r\n");
  start(parser, logger);  // the tables' files are closed again
  const string t2 = read("DATA/t2.table");
  put("DATA/t2.table", "");  // t2 cannot be opened
  const string answer = run(*parser, *logger,
                            request("add document { field f = #1#x#; } to table t1;"
                                    "add document { field f = #1#y#; } to table t2;"));
  ASSERT_TRUE(parser->inErrorState()) << answer;
  EXPECT_TRUE(answer.starts_with("ERROR\r\n")) << answer;
  EXPECT_EQ(answer.find("OK"), string::npos) << answer;
  EXPECT_EQ(read("LOGS/current.log"), "");
  EXPECT_EQ(run(*parser, *logger, request(createTable(3))),
            "ERROR\r\n" + texts::oem("сервер в состоянии ошибки, требуется перезагрузка"));
  EXPECT_EQ(read("LOGS/current.log"), "");
  put("DATA/t2.table", t2);
  EXPECT_EQ(start(parser, logger), kReplayStart + kReplayEnd);
  EXPECT_EQ(run(*parser, *logger, request("get table t1 length;")), "OK\r\n0\r\n0\r\n");
  EXPECT_FALSE(hasTable(3));
}

// A record that puts the replay into the error state stops the start and
// keeps the log, so that the cause can be mended and the start repeated.
TEST_F(LoggerTest, AReplayThatEntersTheErrorStateStopsTheStart) {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
  start(parser, logger);
  ASSERT_EQ(run(*parser, *logger, request(createTable(1))), "OK\r\n");
  ASSERT_EQ(run(*parser, *logger, request("commit;")), "OK\r\n");
  const string add = "add document { field f = #1#x#; } to table t1;";
  ASSERT_EQ(run(*parser, *logger, request(createTable(2))), "OK\r\n");
  ASSERT_EQ(run(*parser, *logger, request(add)), "OK\r\ndocument 0\r\n");
  logger.reset();  // the server dies before a commit
  parser.reset();
  const string log = read("LOGS/current.log");
  const string first = statementRecord(createTable(2));
  const string t1 = read("DATA/t1.table");
  put("DATA/t1.table", "");
  EXPECT_THROW(start(parser, logger), StartupError);
  EXPECT_EQ(lastOutput_,
            kReplayStart + "**\nЗапись 2 лога запросов (с байта " + std::to_string(first.size()) +
                ") привела сервер в состояние ошибки - запуск остановлен, лог запросов "
                "оставлен как есть; устраните причину (память, дескрипторы, диск) и "
                "запустите сервер снова\n");
  EXPECT_EQ(read("LOGS/current.log"), log);
  put("DATA/t1.table", t1);
  EXPECT_EQ(start(parser, logger), kReplayStart + "**" + kReplayEnd);
  EXPECT_TRUE(hasTable(2));
  EXPECT_EQ(run(*parser, *logger, request("get table t1 length;")), "OK\r\n1\r\n1\r\n");
}

}  // namespace
