// Running other programs for the benchmark: the vorl server, and the
// PostgreSQL tools (initdb, pg_ctl). No shell is involved: arguments go to
// the program as they are. Output goes to a log file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/loopback.h"

namespace bench {

using vorl::canConnect;
using vorl::freePort;
using vorl::randomHex;

struct ChildOptions {
  std::vector<std::string> extraEnvironment;  // NAME=value added to ours
  std::string logFile;                        // stdout and stderr (appended)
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

// Total size of the files below `path` (0 when it does not exist).
uint64_t treeBytes(const std::string& path);
// The whole text of a file ("" when unreadable).
std::string fileText(const std::string& path);

}  // namespace bench
