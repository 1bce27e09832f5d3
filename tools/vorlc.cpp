// vorlc: sends one request to a vorl server and prints the answer.
//
//   vorlc [options] 'statement'     the statement from the argument
//   vorlc [options] --file FILE     the statement from a file
//   vorlc [options] -               the statement from standard input
//
// The user and password come from --user/--password or the environment
// variables VORL_USER and VORL_PASSWORD. Error texts are shown in UTF-8 and
// the document numbers of a select answer in decimal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/answer_text.h"
#include "client/client.h"

namespace {

// These values match the exit statuses in the usage text, and 2 also covers a wrong command line.
constexpr int kExitOk = 0;
constexpr int kExitAnswerError = 1;
constexpr int kExitFailure = 2;

void printUsage(std::FILE* to) {
  std::fputs(
      "usage: vorlc [options] STATEMENT | --file FILE | -\n"
      "Sends one request to a vorl server and prints its answer.\n"
      "\n"
      "  STATEMENT        the request statement, e.g. 'get table names;'\n"
      "  --file FILE      read the statement from FILE\n"
      "  -                read the statement from standard input\n"
      "  --host HOST      server address (default 127.0.0.1)\n"
      "  --port N         server port (default 8888)\n"
      "  --user NAME      user name (default: $VORL_USER)\n"
      "  --password PW    password (default: $VORL_PASSWORD)\n"
      "  --status         show the server's status lines while waiting\n"
      "  --help           show this help\n"
      "\n"
      "Exit status: 0 when the answer is OK, 1 when it reports an error,\n"
      "2 when no answer could be had.\n",
      to);
}

// haveStatement is kept apart from statement so that an empty statement, for example from an empty
// file, still counts as given.
struct Options {
  std::string host = "127.0.0.1";
  int port = 8888;
  std::string user;
  std::string password;
  bool showStatus = false;
  std::string statement;
  bool haveStatement = false;
};

// Only bad() counts as failure. Empty input gives "" and true, because the failure of inserting
// nothing is set on `text`, not on `in`.
bool readAll(std::istream& in, std::string& out) {
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return !in.bad();
}

// A second statement from any source is refused: `vorlc 'a;' --file f` fails at --file.
bool setStatement(Options& options, std::string text) {
  if (options.haveStatement) {
    std::fputs("vorlc: give one statement only\n", stderr);
    return false;
  }
  options.statement = std::move(text);
  options.haveStatement = true;
  return true;
}

// False (after a message) when the command line is wrong; exits for --help.
bool parseArguments(int argc, char** argv, Options& options) {
  // The environment is read first, so --user and --password given later replace it.
  if (const char* user = std::getenv("VORL_USER")) options.user = user;
  if (const char* password = std::getenv("VORL_PASSWORD")) options.password = password;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // value() consumes the next argument by advancing i, so the loop skips it; an option given
    // last, with no value after it, fails.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vorlc: %s needs a value\n", argv[i]);
        return false;
      }
      into = argv[++i];
      return true;
    };
    // --help exits at once with status 0, even if earlier arguments already read a file or
    // standard input.
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout);
      std::exit(kExitOk);
    } else if (arg == "--status") {
      options.showStatus = true;
    } else if (arg == "--host") {
      if (!value(options.host)) return false;
    } else if (arg == "--user") {
      if (!value(options.user)) return false;
    } else if (arg == "--password") {
      if (!value(options.password)) return false;
    } else if (arg == "--port") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      long port = std::strtol(text.c_str(), &end, 10);
      // The port must be whole decimal text in 1..65535: "80x" fails on *end, "" on the empty
      // test, and "0" on the range.
      if (text.empty() || *end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "vorlc: bad port %s\n", text.c_str());
        return false;
      }
      options.port = static_cast<int>(port);
    } else if (arg == "--file") {
      std::string path;
      if (!value(path)) return false;
      std::ifstream file(path, std::ios::binary);
      std::string text;
      if (!file || !readAll(file, text)) {
        std::fprintf(stderr, "vorlc: cannot read %s\n", path.c_str());
        return false;
      }
      if (!setStatement(options, std::move(text))) return false;
    } else if (arg == "-") {
      std::string text;
      // Standard input is read when "-" is reached, to its end.
      if (!readAll(std::cin, text)) {
        std::fputs("vorlc: cannot read standard input\n", stderr);
        return false;
      }
      if (!setStatement(options, std::move(text))) return false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      std::fprintf(stderr, "vorlc: unknown option %s\n", argv[i]);
      return false;
    } else {
      if (!setStatement(options, std::string(arg))) return false;
    }
  }
  // After the loop a statement is required and the user must be non-empty; an empty password
  // passes.
  if (!options.haveStatement) {
    printUsage(stderr);
    return false;
  }
  if (options.user.empty()) {
    std::fputs("vorlc: no user: give --user or set VORL_USER\n", stderr);
    return false;
  }
  return true;
}

void printAnswer(const Options& options, const std::string& text) {
  std::vector<uint32_t> numbers;
  // A select answer that decodes is printed as OK, the count, and one decimal number per line, all
  // ending in CRLF. Any other answer is shown as display text, with a newline added when it lacks
  // one.
  if (vorl::isSelectStatement(options.statement) && vorl::decodeSelectAnswer(text, numbers)) {
    std::string out = "OK\r\n" + std::to_string(numbers.size()) + "\r\n";
    for (uint32_t n : numbers) out += std::to_string(n) + "\r\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return;
  }
  std::string out = vorl::displayText(text);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!out.empty() && out.back() != '\n') std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseArguments(argc, argv, options)) return kExitFailure;

  vorl::Client client(options.host, options.port, options.user, options.password);
  if (options.showStatus) {
    // Status words go to stderr, so stdout carries only the answer.
    client.onStatus([](std::string_view word) {
      std::fprintf(stderr, "[%.*s]\n", static_cast<int>(word.size()), word.data());
    });
  }
  try {
    vorl::Answer answer = client.request(options.statement);
    printAnswer(options, answer.text);
    // Status 0 needs ok() and no error(); any other answer gives 1, and a ClientError gives 2.
    return answer.ok() && !answer.error() ? kExitOk : kExitAnswerError;
  } catch (const vorl::ClientError& error) {
    std::fprintf(stderr, "vorlc: %s\n", error.what());
    return kExitFailure;
  }
}
