// Running other programs from the tests and the benchmarks: the vorl
// server, the PostgreSQL tools (initdb, pg_ctl). No shell is involved:
// arguments go to the program as they are. Standard input is /dev/null;
// output goes to a log file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vorl {

struct ChildOptions {
  // NAME=value: added to our environment, in place of our NAME if we have one.
  std::vector<std::string> extraEnvironment;
  std::string logFile;  // stdout and stderr (appended, created owner-only)
  // When not 0, the child runs with at most this many descriptors (soft and
  // hard RLIMIT_NOFILE) and inherits none of ours but the standard three.
  int descriptorLimit = 0;
};

// Starts `argv` and returns its pid.
pid_t startChild(const std::vector<std::string>& argv, const ChildOptions& options);
// Runs `argv` to its end; returns its exit status (-signal when killed).
int runChild(const std::vector<std::string>& argv, const ChildOptions& options);
// Waits for a started child; returns its exit status (-signal when killed).
int waitChild(pid_t pid);
// Waits at most `seconds` for a started child; true (and its status) when
// it ended.
bool waitChildFor(pid_t pid, double seconds, int& status);
// Sends `signal` to a child started here and waits for it.
void endChild(pid_t pid, int signal);

// Total size of the files below `path`, or of the file `path` (0 when it
// does not exist).
uint64_t treeBytes(const std::string& path);
// The whole text of a file ("" when unreadable).
std::string fileText(const std::string& path);

}  // namespace vorl
