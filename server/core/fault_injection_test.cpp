// Fault injection: a realistic run of requests (a table from an earlier run
// opened on first use, a new table with indexes created, documents added, a
// long one among them, one replaced, a replacement refused, the users
// replaced, a search, two commits, more adds) goes
// through the executor and the request log as the server wires them, while
// the file layer fails one call: the n-th write, sync, read, size, set-end,
// open, rename or remove, for every n the run makes, with ENOSPC or EIO (a
// write or read also by moving only half its bytes while reporting success).
// The errors take turns over n; with VORL_LONG_TESTS every call fails with
// every error, and every run ends in a power loss. Each failure must end in
// a clear answer:
//   - the request log could not take the record: the request is refused
//     with the log's message and not executed, the server is not in its
//     error state, and the client's repeat of the request runs normally;
//   - anything else: the request is answered "ERROR\r\n" with the storage
//     message and the server is in its error state, refusing every later
//     request (commit and halt included) and never saving the tables, so a
//     failed sync is never retried or passed over.
// A failure may also be absorbed without harm (the sync of the log folder
// after a new current.log is created: the log's records are handed to the
// system, not synced, so that sync promises nothing more).
// Then the machine stops (the process is killed; for sync failures also a
// power loss that takes back every write not made durable by a sync) and the
// server starts again without faults. The request that met the storage
// failure was taken out of the log before it was answered, so the restart
// comes back to the state before it, as its answer said (a commit that
// failed after its commit point is carried forward by the recovery; a
// commit changes no content either way): the data must equal what the
// requests acknowledged before the fault, each exactly once, or, when the
// run went on, the whole run. The refused request stays refused, the users
// replaced before the fault stay replaced, and the offline checker passes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/test_texts.h"
#include "checker/consistency_check.h"
#include "base/codepage.h"
#include "core/execution_lane.h"
#include "core/logger.h"
#include "core/parser.h"
#include "base/texts.h"
#include "lang/errors.h"
#include "storage/os_fault_seam.h"
#include "storage/os_file.h"
#include "storage/table_files.h"

namespace {

using test_texts::quotedValue;

using std::string;
namespace fs = std::filesystem;
namespace seam = os::seam;

string request(const string& statement) { return "User: admin\r\nPassword: pw\r\n" + statement; }

const string kUsers = "User: admin\r\nPassword: pw\r\nLevel: 4\r\n";

const string kCreateOld =
    "create table old alias #0## { field name alias #0## : text { index w #13#words size=16#; }; };";

const string kCreateT =
    "create table t alias #0## {"
    " field title alias #0## : text { index w #13#words size=16#; };"
    " field n alias #0## : int64 null { index i #13#whole size=16#; };"
    " group g alias #0## { field f alias #0## : text { index f #13#whole size=16#; }; }; };";

string addOld(const string& name) {
  return "add document { field name = " + quotedValue(name) + "; } to table old;";
}

string addT(const string& title, int n, const string& tail = "") {
  return "add document { field title = " + quotedValue(title) + "; field n = " +
         quotedValue(std::to_string(n)) + "; group g { field f = " + quotedValue("f" + std::to_string(n)) +
         "; }; } to table t" + tail + ";";
}

// A title of some 70 KB of distinct words: its document fills more than one
// block of the store, and its words more than the index's pool, so adding
// it writes to both files.
string longTitle() {
  string title;
  for (int i = 0; i < 12000; ++i) title += "w" + std::to_string(10000 + i) + " ";
  return title;
}

// The run, after a start over a folder that holds table old (committed).
struct Step {
  string label;
  string statement;
  bool refused = false;  // answered with an error that changes nothing
};

const string kNewUsers = kUsers + "User: reader\r\nPassword: r\r\nLevel: 1\r\n";

const std::vector<Step>& steps() {
  static const std::vector<Step> list = {
      {"add to old", addOld("third")},
      {"create", kCreateT},
      {"add", addT("red fox", 1)},
      {"add long", addT(longTitle(), 2)},
      {"replace", addT("brown fox", 3, " replacing 0")},
      {"replace again", addT("blue fox", 6, " replacing 0"), true},
      {"set users", "set users " + quotedValue(kNewUsers) + ";"},
      {"select", "select from t where title.w = #3#fox#;"},
      {"commit", "commit;"},
      {"add", addT("grey wolf", 4)},
      {"add to old", addOld("fourth")},
      {"commit", "commit;"},
      {"add", addT("white hare", 5)},
  };
  return list;
}

size_t setUsersStep() {
  for (size_t i = 0; i < steps().size(); ++i) {
    if (steps()[i].label == "set users") return i;
  }
  std::abort();
}

string readUsers(const string& folder) {
  std::ifstream in(folder + "users.txt", std::ios::binary);
  return string(std::istreambuf_iterator<char>(in), {});
}

const string kRefusedByLog = "ERROR\r\n" + texts::oem(texts::kLogWrite);
const string kRefusedInErrorState = "ERROR\r\n" + texts::oem(texts::kErrorState);

// A running server in the test's process: the executor and the request log,
// built in the order of the server's start-up (with the replay of a log
// left by an interrupted run).
struct Server {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;

  explicit Server(const ServerPaths& paths) {
    parser = std::make_unique<Parser>(paths);
    ::testing::internal::CaptureStdout();  // the replay's console lines
    logger = std::make_unique<Logger>(paths.logDirectory, *parser);
    ::testing::internal::GetCapturedStdout();
  }
  ~Server() {
    logger.reset();
    parser.reset();
  }

  // One turn of the execution lane for a request of admin.
  string send(const string& statement) {
    StringBuffer answer;
    runRequest(*parser, *logger, request(statement), answer);
    return string(answer);
  }

  // The test's own look at the data: executed, not logged.
  string look(const string& statement) {
    StringBuffer answer;
    int code = completion_none;
    try {
      parser->execute(request(statement), answer, code);
    } catch (const PositionedError& error) {
      answer += "ERROR\r\n";
      answer += error.text();
    }
    return string(answer);
  }
};

// The documents of the tables as the server answers for them: each table's
// length, and each document's text and version data without its creation
// time. A request lost or applied twice shows here.
string contentOf(Server& server) {
  string content;
  for (const string table : {"old", "t"}) {
    const string length = server.look("get table " + table + " length;");
    content += length;
    if (length.rfind("OK\r\n", 0) != 0) continue;
    const auto count = static_cast<uint32_t>(std::stoul(length.substr(4)));
    for (uint32_t number = 0; number < count; ++number) {
      const string get = "get document " + std::to_string(number) + " from table " + table;
      content += server.look(get + ";");
      string meta = server.look(get + " meta;");
      const string marker = "creationtime = #19#";
      const size_t at = meta.find(marker);
      if (at != string::npos) meta.erase(at + marker.size(), 19);
      content += meta;
    }
  }
  return content;
}

// Arms the seam for a stretch of the test with a disk that is quick and
// behaves the same: syncs are only recorded and files use plain I/O, so
// nothing waits for the device. Counting starts here.
void armQuickDisk() {
  seam::reset();
  seam::simulateSyncs(true);
  seam::refuseDirectIo(true);
}

// Stops the machine at once, as a kill would: from now on every file call
// fails and changes nothing, so the objects can go without touching a file.
void stopMachine(const string& folder) {
  seam::crashAt(1);
  try {
    static_cast<void>(os::removeFile(folder + "the-machine-stops-here"));
  } catch (const seam::SimulatedCrash&) {
  }
}

// Which storage message a failed request was answered with.
string messageKind(const string& answer) {
  const std::pair<std::string_view, const char*> kinds[] = {
      {texts::kDatabaseError, "store"},
      {texts::kIndexError, "index"},
      {texts::kIndexOpen, "index open"},
      {texts::kLogRotate, "log rotation"},
  };
  for (const auto& [text, kind] : kinds) {
    if (answer.find(texts::oem(text)) != string::npos) return kind;
  }
  return "";
}

struct Fault {
  seam::Op op;
  const char* name;
  std::vector<int> errors;  // 0: half the bytes moved, reported as done
  bool powerLoss;           // the machine also loses every write not synced
  // Places the loop over n must reach (see `place`), so that a change in the
  // code cannot quietly move the faults away from them.
  std::vector<string> mustReach;
};

const Fault kFaults[] = {
    {seam::Op::write,
     "write",
     {ENOSPC, EIO, 0},
     false,
     // The full block of the long document is written in the background;
     // its failure surfaces at the store's next operation, in "replace".
     {"log record of add", "replace: store", "add long: index",
      "commit phase 1: store", "commit phase 1: index", "commit phase 2: store",
      "commit phase 2: index"}},
    {seam::Op::sync,
     "sync",
     {ENOSPC, EIO},
     true,
     {"commit phase 1: store", "commit phase 1: index", "commit phase 2: store",
      "commit phase 2: index", "create: store", "create: index"}},
    {seam::Op::read, "read", {EIO, 0}, false, {"add to old: store", "add to old: index open"}},
    {seam::Op::size, "size", {EIO}, false, {"add to old: store"}},
    {seam::Op::setEnd, "setEnd", {ENOSPC, EIO}, false, {"commit phase 1: store"}},
    {seam::Op::open, "open", {ENOSPC, EIO}, false, {"create: store", "create: index"}},
    {seam::Op::rename, "rename", {EIO}, false, {"commit phase 2: log rotation"}},
    {seam::Op::remove, "remove", {EIO}, false, {"create: store", "commit phase 2: store"}},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

string errorName(int error) { return error == 0 ? "short transfer" : strerrorname_np(error); }

class FaultInjection : public ::testing::TestWithParam<Fault> {
 protected:
  static void SetUpTestSuite() {
    seam::Guard guard;
    template_ = makeFolder();
    armQuickDisk();
    {
      Server server(ServerPaths::forFolder(template_));
      ASSERT_EQ(server.send(kCreateOld), "OK\r\n");
      ASSERT_EQ(server.send(addOld("first")), "OK\r\ndocument 0\r\n");
      ASSERT_EQ(server.send(addOld("second")), "OK\r\ndocument 1\r\n");
      ASSERT_TRUE(server.parser->saveAll());
      server.logger->close();
    }
    removeDatedLogs(template_);

    // What the tables hold after each prefix of the run, from a run without
    // faults.
    const string folder = freshCopy();
    {
      Server server(ServerPaths::forFolder(folder));
      expected_.push_back(contentOf(server));
      for (const Step& step : steps()) {
        const string answer = server.send(step.statement);
        ASSERT_EQ(answer.rfind(step.refused ? "ERROR\r\n" : "OK\r\n", 0), 0u)
            << step.label << ": " << answer;
        ASSERT_FALSE(server.parser->inErrorState());
        expected_.push_back(contentOf(server));
      }
    }
    fs::remove_all(folder);
  }
  static void TearDownTestSuite() { fs::remove_all(template_); }

  static string makeFolder() {
    char pattern[] = "/tmp/vorl-fault-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const string folder = string(pattern) + "/";
    fs::create_directory(folder + "DATA");
    fs::create_directory(folder + "LOGS");
    std::ofstream(folder + "users.txt", std::ios::binary) << kUsers;
    return folder;
  }
  // A new folder holding what the template holds.
  static string freshCopy() {
    const string folder = makeFolder();
    fs::remove_all(folder);
    fs::copy(template_, folder, fs::copy_options::recursive);
    return folder;
  }
  // The dated logs are history the server never reads; they go, so that a
  // commit in the same second as an earlier one need not wait for a name.
  static void removeDatedLogs(const string& folder) {
    for (const auto& entry : fs::directory_iterator(folder + "LOGS")) {
      if (entry.path().filename() != "current.log") fs::remove(entry.path());
    }
  }

  // Calls of the kind that the run makes.
  static uint64_t callsOfTheRun(seam::Op op) {
    const string folder = freshCopy();
    uint64_t calls = 0;
    {
      seam::Guard guard;
      armQuickDisk();
      Server server(ServerPaths::forFolder(folder));
      const uint64_t atStart = seam::calls(op);
      for (const Step& step : steps()) {
        EXPECT_EQ(server.send(step.statement).rfind(step.refused ? "ERROR\r\n" : "OK\r\n", 0), 0u)
            << step.label;
      }
      calls = seam::calls(op) - atStart;
    }
    fs::remove_all(folder);
    return calls;
  }

  // Where a failed request stands: its step, for a commit the phase (the
  // finish marker is written at the commit point), and the message.
  string place(const Step& step, const string& answer) const {
    string where = step.label;
    if (step.label == "commit") {
      if (fs::exists(folder_ + "DATA/" + kCommitFinishMarker)) {
        where += " phase 2";
      } else if (fs::exists(folder_ + "DATA/" + kInCommitMarker)) {
        where += " phase 1";
      } else {
        where += " before its marker";
      }
    }
    return where + ": " + messageKind(answer);
  }

  // One run with the n-th call of the fault's kind failing, ending in a kill
  // or a power loss; returns where the failure met the run.
  string runWithFault(const Fault& fault, int error, uint64_t n, bool powerLoss) {
    folder_ = freshCopy();
    string where = "nowhere (absorbed)";
    size_t applied = steps().size();  // steps whose effects the restart must show
    seam::Guard guard;
    {
      armQuickDisk();
      auto server = std::make_unique<Server>(ServerPaths::forFolder(folder_));
      if (powerLoss) seam::trackDurability(true);
      seam::failAt(fault.op, n, error);
      for (size_t i = 0; i < steps().size(); ++i) {
        const Step& step = steps()[i];
        string answer = server->send(step.statement);
        if (answer == kRefusedByLog) {
          // Not executed and no error state: the client's repeat runs.
          EXPECT_FALSE(server->parser->inErrorState());
          where = "log record of " + step.label;
          answer = server->send(step.statement);
        }
        if (answer.rfind("OK\r\n", 0) == 0) continue;
        if (step.refused && !server->parser->inErrorState()) continue;

        // A storage failure: the error state, which refuses everything and
        // never saves, until the server is restarted. The request is out of
        // the log: the restart shows the steps before it.
        where = place(step, answer);
        applied = i;
        EXPECT_EQ(answer.find("OK\r\n"), string::npos) << answer;
        EXPECT_EQ(answer.rfind("ERROR\r\n", 0), 0u) << answer;
        EXPECT_NE(messageKind(answer), "") << answer;
        EXPECT_TRUE(server->parser->inErrorState()) << answer;
        for (size_t later = i + 1; later < steps().size(); ++later) {
          EXPECT_EQ(server->send(steps()[later].statement), kRefusedInErrorState);
        }
        EXPECT_EQ(server->send("get table t length;"), kRefusedInErrorState);
        EXPECT_EQ(server->send("commit;"), kRefusedInErrorState);
        EXPECT_EQ(server->send("halt"), kRefusedInErrorState);
        EXPECT_FALSE(server->parser->saveAll());
        break;
      }
      stopMachine(folder_);
      server.reset();
      if (powerLoss) seam::powerLoss(seam::PowerLoss::dropUnsynced);
    }

    // The restart: recovery and replay, without faults (syncs are only
    // recorded, which the disk cannot tell from real ones here).
    armQuickDisk();
    removeDatedLogs(folder_);
    try {
      Server server(ServerPaths::forFolder(folder_));
      const string content = contentOf(server);
      // A creation that failed at its very last step, the removal of its
      // marker, has a whole table by then, which the restart may keep.
      const bool wholeCreation = applied < steps().size() && steps()[applied].label == "create" &&
                                 content == expected_[applied + 1];
      if (!wholeCreation) {
        EXPECT_EQ(content, expected_[applied]) << "failed at " << where;
      }
      // The users change is not replayed: it was durable when answered.
      EXPECT_EQ(readUsers(folder_) == kNewUsers, applied > setUsersStep()) << "failed at " << where;
      removeDatedLogs(folder_);
      EXPECT_TRUE(server.parser->saveAll());
      server.logger->close();
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "failed at " << where << "; the restart failed: "
                    << codepage::cp866ToUtf8(failure.what());
      return where;
    }
    const ConsistencyReport report = checkDataDirectory(folder_ + "DATA/");
    for (const string& problem : report.problems) ADD_FAILURE() << where << ": " << problem;
    fs::remove_all(folder_);
    return where;
  }

  static string template_;
  static std::vector<string> expected_;
  string folder_;
};

string FaultInjection::template_;
std::vector<string> FaultInjection::expected_;

TEST_P(FaultInjection, EveryFailingCallEndsInAClearAnswerAndACleanRestart) {
  const Fault& fault = GetParam();
  const uint64_t calls = callsOfTheRun(fault.op);
  ASSERT_GT(calls, 0u);
  std::map<string, int> reached;
  // Every call fails once, the errors taking turns; the long run gives every
  // call every error, and ends every run in a power loss.
  const bool everyError = std::getenv("VORL_LONG_TESTS") != nullptr;
  const bool powerLoss = fault.powerLoss || everyError;
  size_t runs = 0;
  for (size_t turn = 0; turn < (everyError ? fault.errors.size() : 1); ++turn) {
    for (uint64_t n = 1; n <= calls; ++n) {
      const int error = fault.errors[(turn + (everyError ? 0 : n)) % fault.errors.size()];
      SCOPED_TRACE(string(fault.name) + " " + std::to_string(n) + " of " +
                   std::to_string(calls) + " fails with " + errorName(error));
      ++reached[runWithFault(fault, error, n, powerLoss)];
      ++runs;
      if (HasFailure()) return;
    }
  }
  string summary;
  for (const auto& [where, count] : reached) {
    summary += "  " + where + ": " + std::to_string(count) + "\n";
  }
  std::printf("%s: %zu runs over %llu calls\n%s", fault.name, runs,
              static_cast<unsigned long long>(calls), summary.c_str());
  for (const string& where : fault.mustReach) {
    EXPECT_TRUE(reached.contains(where)) << where << " never reached; reached:\n" << summary;
  }
  // A select reads the unwritten index entries where they are: it writes nothing.
  if (fault.op == seam::Op::write) {
    EXPECT_FALSE(reached.contains("select: index")) << summary;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& fault) {
                           string name = fault.param.name;
                           std::erase(name, ' ');
                           return name;
                         });

}  // namespace
