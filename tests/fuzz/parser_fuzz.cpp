// Fuzz target: the command executor and the request log over a scratch
// folder. The first byte of an input picks who sends it (an administrator,
// a reader of level 1, a writer of level 2, an unknown user, a wrong
// password), the rest is the statement; it runs as the server runs it, one
// turn of the execution lane with its log record. The executor must answer
// and never crash, whatever the text. Now and then the server starts over
// the same folder, so the log of fuzzed requests (refused ones included) is
// replayed, which must not crash either. Two tables exist so that commands
// reach the storage layer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/execution_lane.h"
#include "core/logger.h"
#include "core/parser.h"
#include "core/server_paths.h"
#include "lang/errors.h"

namespace {

const char kCredentials[] = "User: admin\r\nPassword: pw\r\n";
const char kUsers[] =
    "User: admin\r\nPassword: pw\r\nLevel: 4\r\nUser: reader\r\nPassword: r\r\nLevel: 1\r\n"
    "User: writer\r\nPassword: w\r\nLevel: 2\r\n";
// Header lines, picked by an input's first byte.
const char* const kSenders[] = {
    kCredentials,
    "User: reader\r\nPassword: r\r\n",
    "User: writer\r\nPassword: w\r\n",
    "User: nobody\r\nPassword: pw\r\n",
    "User: admin\r\nPassword: wrong\r\n",
};

const char kCreateBooks[] =
    "create table books alias #5#Books# {"
    " field title alias #5#Title# : text { index t #12#words-prefix#; index n #11#words-near2#; };"
    " field year alias #0## : int64 null { index y #5#whole#; };"
    " field price alias #0## : double null { index p #5#whole#; };"
    " field day alias #0## : date null { index d #5#whole#; };"
    " group tags alias #0## { field tag alias #0## : text { index g #5#whole#; }; }; };";
const char kCreateNotes[] =
    "create table notes alias #0## { field body alias #0## : text { index w #12#words-suffix#; }; };";
const char kAddBook[] =
    "add document { field title = #11#Alpha Betta#; field year = #4#1999#; field price = null;"
    " field day = #10#01.02.2003#; group tags { field tag = #1#a#; }; } to table books;";
const char kAddNote[] = "add document { field body = #5#hello#; } to table notes;";

const char* const kSetup[] = {kCreateBooks, kCreateNotes, kAddBook, kAddNote, "commit;"};

std::string scratchFolder() {
  static std::string folder = [] {
    std::string path = std::filesystem::temp_directory_path() / ("vorl-parser-fuzz-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path + "/DATA");
    std::filesystem::create_directories(path + "/LOGS");
    return path;
  }();
  return folder;
}

StringBuffer run(Parser& parser, const std::string& statement) {
  StringBuffer answer;
  int code = 0;
  try {
    parser.execute(kCredentials + statement, answer, code);
  } catch (const PositionedError& e) {
    answer = "ERROR\r\n";
  }
  return answer;
}

// The executor and its log, built as the server's start-up builds them.
struct Server {
  std::unique_ptr<Parser> parser;
  std::unique_ptr<Logger> logger;
};

// A start over the folder as it is: recovery, then the replay of the log.
// False when the start stops (a replay that fails into the error state).
bool startOver(Server& server) {
  server.logger.reset();
  server.parser.reset();
  const ServerPaths paths = ServerPaths::forFolder(scratchFolder());
  try {
    server.parser = std::make_unique<Parser>(paths);
    server.logger = std::make_unique<Logger>(paths.logDirectory, *server.parser);
  } catch (const StartupError&) {
    return false;
  }
  return !server.parser->inErrorState();
}

// An empty folder with the users and the two tables, committed.
void startFresh(Server& server) {
  server.logger.reset();
  server.parser.reset();
  const ServerPaths paths = ServerPaths::forFolder(scratchFolder());
  for (const std::string& folder : {paths.dataDirectory, paths.logDirectory}) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  // A fuzzed "set users" may have changed the users.
  std::ofstream(paths.usersFile(), std::ios::trunc) << kUsers;
  if (!startOver(server)) std::abort();
  for (const char* statement : kSetup) {
    if (!run(*server.parser, statement).starts_with("OK\r\n")) {
      std::fprintf(stderr, "set-up statement refused: %s\n", statement);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  static int runs = 0;
  // A storage failure leaves the executor refusing everything; the data
  // folder also grows with every table and document. Now and then the log
  // is replayed by a new start; now and then everything starts afresh.
  ++runs;
  if (!server.parser || server.parser->inErrorState() || runs % 4000 == 0) {
    startFresh(server);
  } else if (runs % 500 == 0 && !startOver(server)) {
    startFresh(server);
  }
  if (size == 0) return 0;
  const char* sender = kSenders[data[0] % std::size(kSenders)];
  const std::string body =
      sender + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  StringBuffer answer;
  runRequest(*server.parser, *server.logger, body, answer);
  return 0;
}
