// What the engines' processes cost: CPU time and bytes written to storage,
// read from /proc. A server engine is measured over its whole process tree
// (the root and every descendant alive at the reading); an engine running
// inside the benchmark is measured on the thread that calls it.
//
// CPU time of a tree counts its live processes and the children they have
// already waited for (PostgreSQL's postmaster reaps its backends, so their
// CPU stays counted). Bytes written come from /proc/PID/io's write_bytes
// (what a process caused to be sent to storage, counted when it dirties
// the page): a descendant that exited before the reading takes its bytes
// with it, which for PostgreSQL means the short-lived question backends —
// they write next to nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench {

struct Usage {
  double cpuSeconds = 0;
  uint64_t writeBytes = 0;
  Usage& operator+=(const Usage& u) {
    cpuSeconds += u.cpuSeconds;
    writeBytes += u.writeBytes;
    return *this;
  }
  // What was used since `u` was read (a tree that lost a process since
  // may read lower: never below zero).
  Usage operator-(const Usage& u) const {
    return {cpuSeconds > u.cpuSeconds ? cpuSeconds - u.cpuSeconds : 0,
            writeBytes > u.writeBytes ? writeBytes - u.writeBytes : 0};
  }
};

// The processes `roots` and all their descendants, summed.
Usage treeUsage(const std::vector<pid_t>& roots);

// The calling thread alone.
Usage threadUsage();

}  // namespace bench
