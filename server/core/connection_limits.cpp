// Shared connection limits and the defaults that follow from the machine.
#include "core/connection_limits.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

// The registry gets the connection cap and the idle time-out as a plain count; the body budget is
// sized by the settings' body memory.
ConnectionLimits::ConnectionLimits(const ConnectionSettings& s)
    : settings(s),
      registry(s.maxConnections, static_cast<uint64_t>(s.idleTimeout.count())),
      bodyBudget(s.bodyMemory) {}

namespace connection_defaults {
namespace {

// RLIM_INFINITY becomes SIZE_MAX, so taking the minimum with other limits ignores it.
size_t clampLimit(rlim_t value) {
  return value == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(value);
}

// A whole number from a one-line file of /proc; SIZE_MAX when unreadable.
size_t procNumber(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return SIZE_MAX;
  unsigned long long value = 0;
  const bool read = std::fscanf(file, "%llu", &value) == 1;
  std::fclose(file);
  return read ? static_cast<size_t>(value) : SIZE_MAX;
}

}  // namespace

// Raises the soft descriptor limit to the hard one; if setrlimit fails the old soft limit is
// returned, and 1024 if even getrlimit fails.
size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return clampLimit(limit.rlim_cur);
}

size_t openDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return 16;  // a guess for a system without /proc
  size_t count = 0;
  while (dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  // Entries "." and ".." are skipped; the open directory itself is listed, so with descriptors 0-2
  // open the loop counts 4 and 3 is returned.
  return count > 0 ? count - 1 : 0;  // less the directory's own descriptor
}

// Takes the smallest of the per-user process limit, the kernel's threads-max and memory divided by
// kThreadMemory; memory reported as 0 is left out.
size_t threadsAvailable() {
  size_t threads = SIZE_MAX;
  rlimit processes{};
  if (::getrlimit(RLIMIT_NPROC, &processes) == 0) threads = clampLimit(processes.rlim_cur);
  threads = std::min(threads, procNumber("/proc/sys/kernel/threads-max"));
  if (const size_t memory = physicalMemory(); memory > 0) {
    threads = std::min(threads, memory / kThreadMemory);
  }
  return threads;
}

// For a limit of 4096 with 10 open, the reserve is 10 + 1024 = 1034 when kMinimumReserve is at
// most 1024.
size_t descriptorReserve(size_t descriptorLimit, size_t openNow) {
  return openNow + std::max(kMinimumReserve, descriptorLimit / 4);
}

// Each connection takes two threads, hence threads / 2. With 4096 descriptors, 10 open and 1000
// threads: 4096 − 1034 = 3062, min(3062, 500) = 500. The result is never below 1, even when the
// reserve eats every descriptor.
size_t connectionLimit(size_t descriptorLimit, size_t openNow, size_t threads) {
  const size_t reserve = descriptorReserve(descriptorLimit, openNow);
  const size_t byDescriptors = descriptorLimit > reserve ? descriptorLimit - reserve : 0;
  return std::max<size_t>(1, std::min(byDescriptors, threads / 2));
}

namespace {

// The first whole number of a file, or "max"; SIZE_MAX when there is
// neither (no file, no limit).
size_t limitIn(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return SIZE_MAX;
  unsigned long long value = 0;
  const bool read = std::fscanf(file, "%llu", &value) == 1;
  std::fclose(file);
  return read ? static_cast<size_t>(value) : SIZE_MAX;
}

// The smallest limit in `file` of the group `path` below `hierarchy` and of
// the groups above it.
size_t smallestUpward(const std::string& hierarchy, std::string path, const char* file) {
  size_t smallest = SIZE_MAX;
  for (;;) {
    smallest = std::min(smallest, limitIn(hierarchy + path + "/" + file));
    // For "/a/b" this reads /a/b, /a and then "" (the hierarchy's own root file) before stopping.
    if (path.empty() || path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
  }
  return smallest;
}

}  // namespace

// Each "id:controllers:path" line is examined: a version 1 line naming memory reads
// memory.limit_in_bytes upward from root/memory; a version 2 line (empty controllers) reads
// memory.max upward from both root and root/unified. A file holding "max" fails fscanf and counts
// as no limit.
size_t cgroupMemoryLimit(const std::string& cgroupFile, const std::string& root) {
  size_t smallest = SIZE_MAX;
  size_t begin = 0;
  while (begin < cgroupFile.size()) {
    size_t end = cgroupFile.find('\n', begin);
    if (end == std::string::npos) end = cgroupFile.size();
    const std::string line = cgroupFile.substr(begin, end - begin);
    begin = end + 1;
    // "id:controllers:path"; version 2's line is "0::path".
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    // Clearing "/" keeps the paths built upward from having a doubled slash.
    if (path == "/") path.clear();
    bool memory = false;
    // Matches "memory" as a whole comma-separated name, so a name such as "memory_x" does not
    // count.
    for (size_t at = 0; at <= controllers.size();) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string::npos) comma = controllers.size();
      memory = memory || controllers.compare(at, comma - at, "memory") == 0;
      at = comma + 1;
    }
    if (memory) {
      smallest = std::min(smallest, smallestUpward(root + "/memory", path, "memory.limit_in_bytes"));
    } else if (controllers.empty()) {
      smallest = std::min(smallest, smallestUpward(root, path, "memory.max"));
      smallest = std::min(smallest, smallestUpward(root + "/unified", path, "memory.max"));
    }
  }
  return smallest;
}

// Returns 0 when sysconf fails; otherwise physical memory, capped by any cgroup limit.
size_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  const size_t physical = static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
  std::string cgroups;
  if (FILE* file = std::fopen("/proc/self/cgroup", "r")) {
    char chunk[1024];
    size_t n = 0;
    // Reading stops once about 1 MiB has been gathered.
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && cgroups.size() < (size_t{1} << 20)) {
      cgroups.append(chunk, n);
    }
    std::fclose(file);
  }
  return std::min(physical, cgroupMemoryLimit(cgroups, "/sys/fs/cgroup"));
}

size_t shareOfMemory(size_t divisor, size_t floor) {
  return std::max(floor, physicalMemory() / divisor);
}

// A quarter of memory with a 256 MiB floor: 8 GiB gives 2 GiB, 512 MiB gives 256 MiB.
size_t bodyMemory() { return shareOfMemory(4, size_t{256} << 20); }

}  // namespace connection_defaults
