// Starting and ending child programs, sizes of folders.
#include "process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// environ is the process's own environment, which childEnvironment copies.
extern char** environ;

namespace vorl {

namespace {

// Our environment with `extra` in place of the variables it names.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
  // The name keeps its '=': "PATH=/bin" gives "PATH=", and any extra entry starting with that
  // drops ours. With ours HOME=/h and PATH=/bin and an extra PATH=/x, the result is HOME=/h,
  // PATH=/x. Extras go last.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable = *e;
    const std::string name = variable.substr(0, variable.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) environment.push_back(variable);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// posix_spawn cannot set a resource limit for the child: fork, set it and
// exec, doing only what is safe between fork and exec in a process with
// threads.
pid_t forkLimited(const std::string& log, int limit, char** argv, char** envp) {
  // The limit is built before the fork, so the child does only system calls.
  const rlimit descriptors{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  pid_t pid = ::fork();
  if (pid < 0)
    throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(errno));
  // In the child, exit 126 means setting up the descriptors or the limit failed, and 127 means
  // execve failed. execve does not search PATH, so argv[0] must be a path here, unlike the
  // posix_spawnp path below.
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
      ::_exit(126);
    // Nothing of ours may take the child's few descriptors.
    ::close_range(3, ~0u, 0);
    // This runs after close_range, so only descriptors 0–2 are open when the soft and hard limits
    // drop to `limit`.
    if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) ::_exit(126);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
  }
  return pid;
}

}  // namespace

// The char pointers point into the strings of argv and environment, which stay alive until the
// spawn or fork has copied them. A descriptorLimit above 0 takes the fork path; with no log file,
// output goes to /dev/null.
pid_t startChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> environment = childEnvironment(options.extraEnvironment);
  std::vector<char*> envp;
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const std::string log = options.logFile.empty() ? "/dev/null" : options.logFile;
  if (options.descriptorLimit > 0)
    return forkLimited(log, options.descriptorLimit, args.data(), envp.data());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The dup2 is queued after descriptor 1 is opened on the log, so stderr shares that file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawnp searches PATH when args[0] has no slash. It returns an error number instead of
  // setting errno, hence strerror(rc).
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

int waitChild(pid_t pid) {
  int status = 0;
  // waitpid is retried when a signal interrupts it; any other failure gives -1. For example,
  // exit(3) returns 3, and a kill by SIGTERM returns -15.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

bool waitChildFor(pid_t pid, double seconds, int& status) {
  // The child is polled every 10 ms, seconds × 100 + 1 times: 0.5 gives 51 polls and 0 a single
  // poll. A waitpid failure other than EINTR counts as ended with status -1, so callers stop
  // waiting on a pid they cannot wait for.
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
  // A pid of 0 or less is ignored, since kill would then signal a whole process group. Waiting
  // afterwards reaps the child.
  if (pid <= 0) return;
  ::kill(pid, signal);
  waitChild(pid);
}

uint64_t treeBytes(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  uint64_t total = 0;
  // The error_code overloads keep this from throwing. A single file returns its size; a directory
  // sums its regular files, skipping directories it may not read and stopping at the first
  // iteration error.
  if (!fs::exists(path, ec)) return 0;
  if (fs::is_regular_file(path, ec)) return fs::file_size(path, ec);
  for (auto it = fs::recursive_directory_iterator(
           path, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_regular_file(e2)) total += it->file_size(e2);
  }
  return total;
}

std::string fileText(const std::string& path) {
  // Opened in binary mode, so the bytes come back unchanged; a file that cannot be opened yields
  // "".
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vorl
