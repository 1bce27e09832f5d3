// Starting, watching and stopping the server binary for end-to-end tests.
#include "support/server_process.h"

#include "client/loopback.h"
#include "process/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using vorl::canConnect;
using vorl::freePort;
using vorl::randomHex;

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Counts the entries other than "." and ".."; returns -1 when the directory cannot be opened, such
// as /proc/-1/task when no server runs.
int countEntries(const std::string& directory) {
  DIR* d = ::opendir(directory.c_str());
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
  }
  ::closedir(d);
  return n;
}

}  // namespace

// root_ is the temporary folder, holding console.txt and the server's folder "server/". The folder
// is made first, then DATA and LOGS, then the password, and only then --init, because spawn passes
// the password to the child.
ServerProcess::ServerProcess(ServerOptions options) : options_(options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorl-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern + "/";
  std::filesystem::create_directory(folder());
  if (options_.makeDataDirectory) std::filesystem::create_directory(folder() + "DATA");
  if (options_.makeLogDirectory) std::filesystem::create_directory(folder() + "LOGS");
  adminPassword_ = "pw-" + randomHex(16);
  if (options_.init) {
    int status = runToEnd({"--init", "--dir", folder()});
    if (status != 0) {
      throw std::runtime_error("server --init failed (" + std::to_string(status) + "):\n" + console());
    }
  }
}

// Kills first so that no running server still uses the folder during removal; removal errors are
// ignored.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) kill();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// The binary under test: the one built beside the tests, or another one
// named by VORL_TEST_SERVER (to see a test fail on an earlier build).
static const char* serverBinary() {
  const char* other = std::getenv("VORL_TEST_SERVER");
  // An empty VORL_TEST_SERVER counts as unset.
  return other != nullptr && *other != 0 ? other : VORL_SERVER_BINARY;
}

pid_t ServerProcess::spawn(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{serverBinary()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  vorl::ChildOptions child;
  child.extraEnvironment = {"VORL_ADMIN_PASSWORD=" + adminPassword_};
  // console() reads this same file back, so the log path and console() must stay in step.
  child.logFile = root_ + "console.txt";
  child.descriptorLimit = options_.descriptorLimit;
  return vorl::startChild(argv, child);
}

void ServerProcess::start() {
  if (pid_ > 0) throw std::runtime_error("the server is already running");
  // Up to five attempts, because the port from freePort can be taken by someone else before the
  // server binds it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    std::vector<std::string> arguments{"--port", std::to_string(port_), "--dir", folder()};
    arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
    pid_ = spawn(arguments);
    const auto deadline = Clock::now() + kPatience;
    // Polls every 20 ms until the child has ended or accepts a connection, for at most kPatience.
    while (Clock::now() < deadline) {
      if (waitPid(false) != 0) break;  // it ended
      if (canConnect(port_)) return;
      std::this_thread::sleep_for(milliseconds(20));
    }
    // pid_ is still set only when the deadline passed with the server alive but not listening.
    if (pid_ > 0) {
      kill();
      throw std::runtime_error("the server did not start listening:\n" + console());
    }
    // Ended during start-up: the port may have been taken meanwhile.
    if (console().find("(bind)") == std::string::npos) {
      throw std::runtime_error("the server ended during start-up (" + std::to_string(exitStatus_) +
                               "):\n" + console());
    }
  }
  throw std::runtime_error("no port could be bound:\n" + console());
}

// Reaps the server when it has ended: returns 1 (and clears pid_) when it
// has, 0 when it runs on.
int ServerProcess::waitPid(bool block) {
  // With no child, it reports "ended" without touching exitStatus_. Exit 2 is stored as 2, SIGKILL
  // (9) as -9, and anything else as -1.
  if (pid_ <= 0) return 1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return 0;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
  pid_ = -1;
  return 1;
}

void ServerProcess::stop() {
  // A server that is not running is left as is; waitPid(true) reaps it and records the status.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitPid(true);
}

void ServerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitPid(true);
}

// Non-blocking checks every 20 ms; after kPatience the server is killed and the wait throws with
// its console.
int ServerProcess::waitForExit() {
  const auto deadline = Clock::now() + kPatience;
  while (waitPid(false) == 0) {
    if (Clock::now() > deadline) {
      kill();
      throw std::runtime_error("the server did not end:\n" + console());
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return exitStatus_;
}

// Reaps as a side effect: an ended server gets pid_ -1 and its exitStatus_ recorded.
bool ServerProcess::running() { return waitPid(false) == 0; }

int ServerProcess::runToEnd(const std::vector<std::string>& arguments) {
  // No --port is added here; only start chooses a port.
  if (pid_ > 0) throw std::runtime_error("the server is already running");
  pid_ = spawn(arguments);
  return waitForExit();
}

std::string ServerProcess::checkConsistency() const {
  if (pid_ > 0) throw std::runtime_error("the checker needs the server stopped");
  // Paths are single-quoted for the shell, and 2>&1 brings the checker's errors into the report.
  const std::string command = std::string("'") + VORL_CHECKER_BINARY + "' '" + folder() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run the checker");
  std::string report;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.append(buffer, got);
  const int status = ::pclose(pipe);
  // Exit status 0 means consistent, whatever was printed; a failure with no output gets a fixed
  // text so it never reads as "".
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return report.empty() ? "the checker failed to run" : report;
}

std::string ServerProcess::console() const {
  // Rereads the whole file on each call; a missing file gives "".
  std::ifstream in(root_ + "console.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ServerProcess::waitForConsole(std::string_view text) const {
  const auto deadline = Clock::now() + kPatience;
  // Rereads the console every 20 ms, for at most kPatience.
  while (console().find(text) == std::string::npos) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

vorl::Client ServerProcess::client() const {
  vorl::Client c("127.0.0.1", port_, "admin", adminPassword_);
  // The time-out is kPatience as milliseconds (60000), so a stuck request fails instead of hanging
  // the test.
  c.setTimeout(std::chrono::duration_cast<milliseconds>(kPatience));
  return c;
}

std::string ServerProcess::request(std::string_view statement) const {
  return client().request(statement).text;
}

// Uses pid_, so with no server running the path is /proc/-1/task and the result is -1.
int ServerProcess::threadCount() const { return countEntries("/proc/" + std::to_string(pid_) + "/task"); }

int ServerProcess::openFileCount() const { return countEntries("/proc/" + std::to_string(pid_) + "/fd"); }

}  // namespace e2e
