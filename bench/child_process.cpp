// Starting and ending child programs, ports, sizes of folders.
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace bench {

// The argument and environment arrays point into strings that stay alive until the spawn call has
// returned. The child gets a copy of this process's environment with extraEnvironment appended.
pid_t startChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& e : options.extraEnvironment) environment.push_back(e);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin reads from /dev/null, so a child never waits for terminal input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = options.logFile.empty() ? "/dev/null" : options.logFile;
  // Stdout appends to the log, which is created with mode 0600 if needed, or goes to /dev/null
  // when no log is given. Stderr is then duplicated onto it.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawnp looks the program up on PATH and returns an error number rather than setting
  // errno, which is why rc is passed to strerror.
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Retries when a signal interrupts the wait. It returns the exit code, or the negated signal
// number for a child killed by a signal (SIGKILL gives -9), and -1 otherwise.
int waitChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

bool waitChildFor(pid_t pid, double seconds, int& status) {
  // Polls every 10 ms, seconds × 100 + 1 times. For example, 2.5 s gives 251 polls. True means the
  // child ended or waitpid failed, with status -1 in the failure case; false means it was still
  // running when time ran out.
  for (int i = 0; i < static_cast<int>(seconds * 100) + 1; ++i) {
    int raw = 0;
    pid_t r = ::waitpid(pid, &raw, WNOHANG);
    if (r == pid) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1;
      return true;
    }
    if (r < 0 && errno != EINTR) {
      status = -1;
      return true;
    }
    ::usleep(10000);
  }
  return false;
}

int runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  return waitChild(startChild(argv, options));
}

void endChild(pid_t pid, int signal) {
  // A pid of zero or below is ignored, because kill would otherwise signal a whole process group
  // or every process.
  if (pid <= 0) return;
  ::kill(pid, signal);
  // Reaps the child after the signal, so no zombie remains.
  waitChild(pid);
}

uint64_t treeBytes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  uint64_t total = 0;
  // A missing path counts as 0 bytes instead of throwing.
  if (!fs::exists(path, ec)) return 0;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Stops at the first iteration error and returns what was summed so far. Only regular files
    // count toward the total.
    if (ec) break;
    std::error_code e2;
    if (it->is_regular_file(e2)) total += it->file_size(e2);
  }
  return total;
}

std::string fileText(const std::string& path) {
  // Reads the file in binary mode, so its bytes come back unchanged. A file that cannot be opened
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench
