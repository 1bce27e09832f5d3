// CPU time and bytes written of process trees and of the calling thread.
#include "process_usage.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "process/child_process.h"

namespace bench {
namespace {

struct ProcStat {
  pid_t parent = 0;
  double cpuSeconds = 0;  // own and waited-for children's, user and system
};

// /proc/PID/stat: the command sits in parentheses and may hold spaces, so
// the fields are read after the last ')'.
bool readStat(const std::string& path, ProcStat& out) {
  const std::string text = vorl::fileText(path);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  long long parent = 0;
  fields >> state >> parent;
  // Fields 5..13 (pgrp .. cmajflt), then utime stime cutime cstime.
  std::string skip;
  for (int i = 0; i < 9; ++i) fields >> skip;
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;
  fields >> utime >> stime >> cutime >> cstime;
  if (!fields) return false;
  out.parent = static_cast<pid_t>(parent);
  out.cpuSeconds = static_cast<double>(utime + stime + cutime + cstime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

uint64_t writeBytes(const std::string& ioPath) {
  std::istringstream lines(vorl::fileText(ioPath));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("write_bytes:", 0) == 0) return std::strtoull(line.c_str() + 12, nullptr, 10);
  }
  return 0;
}

}  // namespace

Usage treeUsage(const std::vector<pid_t>& roots) {
  std::map<pid_t, ProcStat> all;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      ProcStat s;
      if (readStat("/proc/" + std::string(e->d_name) + "/stat", s)) all[static_cast<pid_t>(pid)] = s;
    }
    ::closedir(proc);
  }
  Usage total;
  for (const auto& [pid, stat] : all) {
    // In the tree when some ancestor (or the process itself) is a root.
    bool inTree = false;
    for (pid_t p = pid; p > 0 && !inTree;) {
      for (pid_t r : roots) inTree = inTree || p == r;
      auto up = all.find(p);
      if (up == all.end()) break;
      p = up->second.parent;
    }
    if (!inTree) continue;
    total.cpuSeconds += stat.cpuSeconds;
    total.writeBytes += writeBytes("/proc/" + std::to_string(pid) + "/io");
  }
  return total;
}

Usage threadUsage() {
  Usage u;
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  u.cpuSeconds = static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  const long tid = ::syscall(SYS_gettid);
  u.writeBytes = writeBytes("/proc/self/task/" + std::to_string(tid) + "/io");
  return u;
}

}  // namespace bench
