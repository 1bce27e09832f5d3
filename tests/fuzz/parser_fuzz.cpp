// Fuzz target: the command executor over a scratch data folder. Every input
// is the statement of a request by a level-4 user, run as the server runs
// it; the executor must answer (or fail with a positioned error) and never
// crash, whatever the text. Two tables exist so that commands reach the
// storage layer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/parser.h"
#include "core/server_paths.h"
#include "lang/errors.h"

namespace {

const char kCredentials[] = "User: admin\r\nPassword: pw\r\n";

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

std::unique_ptr<Parser> freshParser() {
  const ServerPaths paths = ServerPaths::forFolder(scratchFolder());
  std::filesystem::remove_all(paths.dataDirectory);
  std::filesystem::create_directories(paths.dataDirectory);
  // A fuzzed "set users" may have changed the users.
  std::ofstream(paths.usersFile(), std::ios::trunc) << "User: admin\r\nPassword: pw\r\nLevel: 4\r\n";
  auto parser = std::make_unique<Parser>(paths);
  for (const char* statement : kSetup) {
    if (!run(*parser, statement).starts_with("OK\r\n")) {
      std::fprintf(stderr, "set-up statement refused: %s\n", statement);
      std::abort();
    }
  }
  return parser;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<Parser> parser;
  static int runs = 0;
  // A storage failure leaves the executor refusing everything; the data
  // folder also grows with every table and document. Start over now and then.
  if (!parser || parser->inErrorState() || ++runs % 2000 == 0) {
    parser.reset();
    parser = freshParser();
  }
  run(*parser, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
