// What the server lets its clients take, shared by the accept loop and
// every connection: the registry of live connections (how many may be
// served, how long one may wait for its first request), the budget of
// memory for request bodies and how long a body may stay silent, the
// failed-logon throttle, and the once-per-second console messages that
// report what these did. Also how the defaults follow from the machine.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "base/body_budget.h"
#include "core/connection_registry.h"
#include "core/logon_throttle.h"
#include "core/rate_limited_message.h"

struct ConnectionSettings {
  size_t maxConnections = 1;
  std::chrono::milliseconds idleTimeout{60'000};  // for a connection's first request
  std::chrono::milliseconds bodyTimeout{60'000};  // for a body that receives nothing
  size_t bodyMemory = 256u << 20;                 // bytes of bodies in flight, server-wide
};

class ConnectionLimits {
 public:
  explicit ConnectionLimits(const ConnectionSettings& settings);
  ConnectionLimits(const ConnectionLimits&) = delete;
  ConnectionLimits& operator=(const ConnectionLimits&) = delete;

  const ConnectionSettings settings;
  ConnectionRegistry registry;
  BodyBudget bodyBudget;
  LogonThrottle logonThrottle;

  RateLimitedMessage refused;      // a new connection at the limit
  RateLimitedMessage displaced;    // a waiting connection made room for a new one
  RateLimitedMessage idleClosed;   // no first request within the idle time-out
  RateLimitedMessage bodySilent;   // a body received nothing for the body time-out
  RateLimitedMessage logonSlowed;  // the answer to a failed logon was held back
  RateLimitedMessage logonClosed;  // a connection closed for its failed logons
};

// The defaults, from the limits of the process and the machine.
//
// Each connection takes one descriptor and two threads. Descriptors are
// kept back for everything else: those open when accepting begins (the
// listening socket, the console, the request log, every file of every
// table) and a quarter of the limit, at least 32, for what opens later
// (tables created while the server runs, with a file per index, the commit
// marker, the log's rotation, the users files). Threads available are the
// least of RLIMIT_NPROC, kernel.threads-max and the physical memory at
// 256 KiB a thread (the stack pages a connection thread touches and the
// kernel's share). So:
//   connections <= descriptor limit - reserve, and <= threads available / 2.
namespace connection_defaults {

constexpr size_t kMinimumReserve = 32;
constexpr size_t kThreadMemory = 256 * 1024;

// Raises the soft descriptor limit to the hard one; returns the soft limit
// in force afterwards.
size_t raiseDescriptorLimit();
// Descriptors this process has open now.
size_t openDescriptors();
// Threads this process may have, by the rule above.
size_t threadsAvailable();

size_t descriptorReserve(size_t descriptorLimit, size_t openNow);
// The default and the ceiling of --max-connections: at least 1.
size_t connectionLimit(size_t descriptorLimit, size_t openNow, size_t threads);

// The memory the server may use, in bytes: the machine's physical memory,
// or the limit of the process's memory control group (and of every group
// above it) where that is smaller, as in a container; 0 when unreadable.
size_t physicalMemory();
// The smallest memory limit of the control group that `cgroupFile` (the
// text of /proc/self/cgroup) names and of the groups above it, reading the
// groups below `root` (normally /sys/fs/cgroup; version 1's memory
// hierarchy and version 2's unified one); SIZE_MAX when there is none.
size_t cgroupMemoryLimit(const std::string& cgroupFile, const std::string& root);
// That memory divided by `divisor`, at least `floor` bytes.
size_t shareOfMemory(size_t divisor, size_t floor);

// A quarter of the physical memory, at least 256 MiB (the largest body).
size_t bodyMemory();

}  // namespace connection_defaults
