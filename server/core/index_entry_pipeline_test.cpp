#include "core/index_entry_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/test_scratch_folder.h"
#include "base/test_texts.h"
#include "core/parser.h"
#include "core/server_paths.h"
#include "lang/errors.h"
#include "storage/os_fault_seam.h"

namespace {

using std::string;
using namespace std::chrono_literals;
namespace seam = os::seam;

// Runs the test with `count` background threads and puts the setting back.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(size_t count) : before_(IndexEntryPipeline::threads()) {
    IndexEntryPipeline::setThreads(count);
  }
  ~ThreadsSetting() { IndexEntryPipeline::setThreads(before_); }

 private:
  size_t before_;
};

StatementMark markOf(size_t statement) {
  static const string text = "x";
  return StatementMark{Scanner(text), statement};
}

// Waits, at most a long while, until `flag` is set.
bool waitFor(const std::atomic<bool>& flag) {
  for (auto until = std::chrono::steady_clock::now() + 20s; !flag;) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST(IndexEntryPipeline, TasksOfOneIndexRunAloneAndInOrderAndIndexesRunAtOnce) {
  ThreadsSetting threads(3);
  constexpr int kIndexes = 4;
  constexpr int kStatements = 300;
  int names[kIndexes];
  std::atomic<int> running[kIndexes] = {};
  std::vector<int> order[kIndexes];  // each written by one task at a time
  std::atomic<bool> overlapped{false};
  std::mt19937 random(7);
  {
    IndexEntryPipeline pipeline;
    // Index 0's first task waits until index 1's is running: a pipeline
    // entering one index at a time would never get there.
    std::atomic<bool> secondStarted{false};
    bool firstWaited = false;
    pipeline.submit({{&names[0], [&] { firstWaited = waitFor(secondStarted); }},
                     {&names[1], [&] { secondStarted = true; }}},
                    0, markOf(0));
    for (int statement = 1; statement < kStatements; ++statement) {
      std::vector<IndexTask> tasks;
      for (int index = 0; index < kIndexes; ++index) {
        if (random() % 3 == 0) continue;
        const auto pause = std::chrono::microseconds(random() % 200);
        // Index 0's tasks are prepared first, on whichever thread.
        auto prepared = std::make_shared<std::atomic<bool>>(index != 0);
        tasks.push_back({&names[index],
                         [&, index, statement, pause, prepared] {
                           if (running[index]++ != 0) ADD_FAILURE() << "index " << index << " twice";
                           if (!*prepared) ADD_FAILURE() << "statement " << statement << " unprepared";
                           int others = 0;
                           for (const auto& r : running) others += r;
                           if (others > 1) overlapped = true;
                           std::this_thread::sleep_for(pause);
                           order[index].push_back(statement);
                           --running[index];
                         },
                         index != 0 ? std::function<void()>() : [prepared] { *prepared = true; }});
      }
      pipeline.submit(std::move(tasks), 0, markOf(statement));
    }
    EXPECT_FALSE(pipeline.finish().has_value());
    EXPECT_TRUE(firstWaited);
  }
  for (const auto& statements : order) {
    EXPECT_TRUE(std::is_sorted(statements.begin(), statements.end()));
    EXPECT_GT(statements.size(), size_t{kStatements / 2});
  }
  EXPECT_TRUE(overlapped);
}

TEST(IndexEntryPipeline, FinishReportsTheEarliestFailedStatementAndNothingRunsAfterAFailure) {
  ThreadsSetting threads(2);
  int a = 0;
  int b = 0;
  std::mutex mutex;
  std::vector<string> ran;
  auto note = [&](const string& what) {
    std::lock_guard lock(mutex);
    ran.push_back(what);
  };
  std::atomic<bool> laterFailed{false};
  IndexEntryPipeline pipeline;
  // Statement 1 of index b is running when statement 2 of index a fails, and
  // fails after it: the earlier statement is the one reported.
  std::atomic<bool> bStarted{false};
  pipeline.submit({{&a, [&] { note("a0"); }}, {&b, [&] {
                                                 bStarted = true;
                                                 note("b0");
                                               }}},
                  0, markOf(0));
  pipeline.submit({{&b, [&] {
                     waitFor(laterFailed);
                     std::this_thread::sleep_for(20ms);
                     throw std::runtime_error("b1");
                   }}},
                  0, markOf(1));
  pipeline.submit({{&a, [&] {
                     waitFor(bStarted);
                     laterFailed = true;
                     throw std::runtime_error("a2");
                   }}},
                  0, markOf(2));
  for (size_t statement = 3; statement < 20; ++statement) {
    pipeline.submit({{&a, [&, statement] { note("a" + std::to_string(statement)); }}}, 0,
                    markOf(statement));
  }
  std::optional<IndexEntryPipeline::Failure> failure = pipeline.finish();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->mark.answerLength, 1u);
  try {
    std::rethrow_exception(failure->error);
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "b1");
  }
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<string>{"a0", "b0"}));

  // The next pipeline starts clean.
  IndexEntryPipeline next;
  bool entered = false;
  next.submit({{&a, [&] { entered = true; }}}, 0, markOf(0));
  EXPECT_FALSE(next.finish().has_value());
  EXPECT_TRUE(entered);
}

TEST(IndexEntryPipeline, TheTextsKeptAliveStayWithinTheBound) {
  ThreadsSetting threads(2);
  const size_t half = IndexEntryPipeline::kMaxHeldBytes / 2 + 1;
  std::atomic<int> alive{0};
  int index = 0;
  IndexEntryPipeline pipeline;
  for (size_t statement = 0; statement < 50; ++statement) {
    ++alive;
    pipeline.submit({{&index, [&] {
                       std::this_thread::sleep_for(200us);
                       --alive;
                     }}},
                    half, markOf(statement));
    EXPECT_LE(alive.load(), 1);
  }
  EXPECT_FALSE(pipeline.finish().has_value());
  EXPECT_EQ(alive.load(), 0);
}

TEST(IndexEntryPipeline, WithoutThreadsTasksRunAtOnceAndTheirFailurePassesThrough) {
  ThreadsSetting threads(0);
  int index = 0;
  bool ran = false;
  IndexEntryPipeline pipeline;
  pipeline.submit({{&index, [&] { ran = true; }}}, 0, markOf(0));
  EXPECT_TRUE(ran);
  EXPECT_THROW(pipeline.submit({{&index, [] { throw std::runtime_error("x"); }}}, 0, markOf(1)),
               std::runtime_error);
  EXPECT_FALSE(pipeline.finish().has_value());
}

// An add request whose files start failing part-way: whether the store (on
// the lane) or an index (on an entry thread) meets the failure first, the
// answer holds the documents of the statements before the one that failed,
// and the error stands at that statement, as when every entry is made on
// the lane.
TEST(IndexEntryPipeline, AFailedWriteInAnAddEndsTheAnswerAtTheStatementThatMetIt) {
  ThreadsSetting threads(3);
  const string users = "User: admin\r\nPassword: pw\r\nLevel: 4\r\n";
  auto request = [](const string& statement) { return "User: admin\r\nPassword: pw\r\n" + statement; };
  auto run = [](Parser& parser, const string& text) {
    StringBuffer answer;
    int completion = 0;
    try {
      parser.execute(text, answer, completion);
    } catch (const PositionedError& error) {
      answer += "ERROR\r\n" + error.text();
    }
    return string(answer);
  };
  // Documents of many distinct words: the words index writes its pool out
  // every few documents, and the store a block every twenty or so.
  constexpr int kStatements = 60;
  string statements;
  for (int i = 0; i < kStatements; ++i) {
    string title;
    for (int w = 0; w < 400; ++w) title += "w" + std::to_string(i * 1000 + w) + " ";
    statements += "add document { field title = " + test_texts::quotedValue(title) +
                  "; field n = #1#" + std::to_string(i % 10) + "#; } to table t;\r\n";
  }
  auto okCount = [](const string& answer) {
    size_t count = 0;
    for (size_t at = answer.find("OK\r\ndocument "); at != string::npos;
         at = answer.find("OK\r\ndocument ", at + 1)) {
      ++count;
    }
    return count;
  };
  const string position = test_texts::oem("Ошибка в строке ");
  auto errorLine = [&](const string& answer) {
    const size_t at = answer.find(position);
    return at == string::npos ? -1 : std::atoi(answer.c_str() + at + position.size());
  };

  int firstLine = -1;  // where an error after no statement stands
  for (const uint64_t failingWrite : {1, 2, 3, 5, 8, 13}) {
    ScratchFolder scratch;
    const string folder = scratch.path() + "/";
    std::filesystem::create_directory(folder + "DATA");
    std::ofstream(folder + "users.txt", std::ios::binary) << users;
    seam::reset();
    seam::simulateSyncs(true);
    seam::refuseDirectIo(true);
    {
      Parser parser(ServerPaths::forFolder(folder));
      ASSERT_EQ(run(parser, request("create table t alias #0## {"
                                    " field title alias #0## : text { index w #13#words size=16#; };"
                                    " field n alias #0## : int64 { index i #13#whole size=16#; }; };")),
                "OK\r\n");
      if (firstLine < 0) {
        // The same position, given by a statement that names no table.
        const string refused = run(parser, request("add document { field n = #1#1#; } to table u;\r\n" +
                                                   statements));
        ASSERT_EQ(okCount(refused), 0u) << refused;
        firstLine = errorLine(refused);
        ASSERT_GT(firstLine, 0) << refused;
      }
      seam::failAt(seam::Op::write, failingWrite, EIO, /*sticky=*/true);
      const string answer = run(parser, request(statements));
      const size_t done = okCount(answer);
      ASSERT_LT(done, size_t{kStatements - 1}) << "write " << failingWrite;
      EXPECT_TRUE(answer.starts_with(done == 0 ? "ERROR\r\n" : "OK\r\n")) << answer.substr(0, 200);
      EXPECT_EQ(answer.find("OK\r\n", answer.find("ERROR\r\n")), string::npos);
      EXPECT_EQ(errorLine(answer), firstLine + static_cast<int>(done))
          << "write " << failingWrite << ": " << answer.substr(answer.find("ERROR"));
      EXPECT_TRUE(parser.inErrorState());
      // The answer's documents are the first ones, in order.
      for (size_t i = 0; i < done; ++i) {
        EXPECT_NE(answer.find("OK\r\ndocument " + std::to_string(i) + "\r\n"), string::npos);
      }
    }
    seam::reset();
  }
}

}  // namespace
