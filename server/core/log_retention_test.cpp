#include "core/log_retention.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/test_scratch_folder.h"
#include "core/execution_lane.h"
#include "core/logger.h"
#include "core/parser.h"
#include "core/server_paths.h"
#include "storage/table_files.h"

namespace {

using std::string;
namespace fs = std::filesystem;

constexpr std::time_t kNow = 1'700'000'000;
constexpr std::time_t kDay = 86'400;

std::set<string> asSet(const std::vector<string>& names) { return {names.begin(), names.end()}; }

TEST(LogRetention, DatedNamesAreTheRotationsOnly) {
  for (const char* name : {"20070305140309.log", "20070305140309_000001.log"}) {
    EXPECT_TRUE(isDatedLogName(name)) << name;
  }
  for (const char* name : {"current.log", "next.log", "next.tmp", "2007030514030.log",
                           "20070305140309_1.log", "20070305140309-000001.log",
                           "2007030514030x.log", "20070305140309.log.gz", "test"}) {
    EXPECT_FALSE(isDatedLogName(name)) << name;
  }
}

// A log goes only when it is outside every limit that is set; the order of
// the commits is the order of the names, suffixes included, whatever the
// file times say.
TEST(LogRetention, ALogGoesOnlyWhenOutsideEveryLimitSet) {
  // Oldest first; the suffixed names follow their stem (clock set back).
  const std::vector<DatedLog> logs = {
      {"20230101000000.log", kNow - 40 * kDay},
      {"20230101000000_000001.log", kNow - 30 * kDay},
      {"20230101000000_000002.log", kNow - 3 * kDay},
      {"20231101000000.log", kNow - 10 * kDay},  // its file was touched later
      {"20231110000000.log", kNow - 1 * kDay},
  };
  const struct {
    LogRetentionLimits limits;
    string pending;
    std::set<string> removed;
  } cases[] = {
      {{0, 0}, "", {}},
      {{2, 0}, "", {"20230101000000.log", "20230101000000_000001.log", "20230101000000_000002.log"}},
      {{100, 0}, "", {}},
      {{0, 7}, "", {"20230101000000.log", "20230101000000_000001.log", "20231101000000.log"}},
      {{0, 35}, "", {"20230101000000.log"}},
      // Both: kept when either keeps it.
      {{1, 7}, "", {"20230101000000.log", "20230101000000_000001.log", "20231101000000.log"}},
      {{3, 7}, "", {"20230101000000.log", "20230101000000_000001.log"}},
      // The log a commit in progress names stays, whatever its age.
      {{1, 0}, "20230101000000.log",
       {"20230101000000_000001.log", "20230101000000_000002.log", "20231101000000.log"}},
      // Days beyond any clock keep everything.
      {{0, 1'000'000'000}, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asSet(logsOutsideLimits(logs, c.limits, kNow, c.pending)), c.removed)
        << c.limits.keepCommits << " commits, " << c.limits.keepDays << " days, pending '"
        << c.pending << "'";
  }
  // Oldest first, so that a removal cut short leaves no gap in the history.
  EXPECT_EQ(logsOutsideLimits(logs, LogRetentionLimits{2, 0}, kNow, ""),
            (std::vector<string>{"20230101000000.log", "20230101000000_000001.log",
                                 "20230101000000_000002.log"}));
}

class LogRetentionFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.path() + "/";
    fs::create_directory(folder_ + "DATA");
    fs::create_directory(folder_ + "LOGS");
  }
  // A file of the log directory, last written `age` ago.
  void putLog(const string& name, std::chrono::hours age) {
    const string path = logDir() + name;
    std::ofstream(path) << name;
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
  }
  std::set<string> logFiles() const {
    std::set<string> names;
    for (const auto& entry : fs::directory_iterator(logDir())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  string logDir() const { return folder_ + "LOGS/"; }
  string dataDir() const { return folder_ + "DATA/"; }

  ScratchFolder scratch_;
  string folder_;
};

// Old files that are not dated logs, and the dated log a commit past its
// commit point still has to make, stay; of the dated logs only the ones
// older than the limit go.
TEST_F(LogRetentionFolder, RemovesOnlyOldDatedLogsAndNothingStillNeeded) {
  using std::chrono::hours;
  const hours old(24 * 30);
  for (const char* name : {"current.log", "next.log", "notes.log", "20230101000000.log",
                           "20230101000000_000001.log", "20230102000000.log"}) {
    putLog(name, old);
  }
  putLog("20230103000000.log", hours(1));
  fs::create_directory(logDir() + "20230104000000.log");  // not a file
  // A commit that has passed its commit point moves current.log to this name.
  std::ofstream(dataDir() + kCommitFinishMarker) << "20230102000000.log";

  EXPECT_EQ(removeLogsOutsideLimits(logDir(), dataDir(), LogRetentionLimits{0, 7}, std::time(nullptr)),
            2u);
  EXPECT_EQ(logFiles(), (std::set<string>{"current.log", "next.log", "notes.log",
                                          "20230102000000.log", "20230103000000.log",
                                          "20230104000000.log"}));

  // With no limit set nothing goes.
  fs::remove(dataDir() + kCommitFinishMarker);
  EXPECT_EQ(removeLogsOutsideLimits(logDir(), dataDir(), LogRetentionLimits{}, std::time(nullptr)),
            0u);
  EXPECT_TRUE(logFiles().contains("20230102000000.log"));
}

// Through the server's own path: each finished commit leaves the dated logs
// of the last two commits, and the start applies the limit at once.
TEST_F(LogRetentionFolder, EachCommitKeepsTheLogsOfTheLastCommits) {
  std::ofstream(folder_ + "users.txt") << "User: admin\r\nPassword: pw\r\nLevel: 4\r\n";
  putLog("20000101000000.log", std::chrono::hours(1));
  putLog("20000102000000.log", std::chrono::hours(1));
  putLog("20000103000000.log", std::chrono::hours(1));
  Parser parser(ServerPaths::forFolder(folder_));
  ::testing::internal::CaptureStdout();
  Logger logger(logDir(), parser);
  ::testing::internal::GetCapturedStdout();
  logger.setRetention(LogRetentionLimits{2, 0}, dataDir());
  EXPECT_EQ(logFiles(),
            (std::set<string>{"current.log", "20000102000000.log", "20000103000000.log"}));

  std::vector<string> rotated;
  for (int n = 0; n < 3; ++n) {
    StringBuffer answer;
    const string create = "User: admin\r\nPassword: pw\r\ncreate table t" + std::to_string(n) +
                          " alias #0## { field f alias #0## : text { }; };";
    runRequest(parser, logger, create, answer);
    ASSERT_EQ(string(answer), "OK\r\n");
    runRequest(parser, logger, "User: admin\r\nPassword: pw\r\ncommit;", answer);
    ASSERT_EQ(string(answer), "OK\r\n");
    std::set<string> files = logFiles();
    ASSERT_EQ(files.size(), 3u);
    ASSERT_TRUE(files.contains("current.log"));
    rotated.push_back(*files.rbegin() == "current.log" ? *std::next(files.rbegin()) : *files.rbegin());
  }
  // The last two rotations are what is left, with the new current.log.
  std::set<string> files = logFiles();
  files.erase("current.log");
  EXPECT_EQ(files, (std::set<string>{rotated[1], rotated[2]}));
}

}  // namespace
