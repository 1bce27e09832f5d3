// Shared connection limits and the defaults that follow from the machine.
#include "core/connection_limits.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

ConnectionLimits::ConnectionLimits(const ConnectionSettings& s)
    : settings(s),
      registry(s.maxConnections, static_cast<uint64_t>(s.idleTimeout.count())),
      bodyBudget(s.bodyMemory) {}

namespace connection_defaults {
namespace {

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
  return count > 0 ? count - 1 : 0;  // less the directory's own descriptor
}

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

size_t descriptorReserve(size_t descriptorLimit, size_t openNow) {
  return openNow + std::max(kMinimumReserve, descriptorLimit / 4);
}

size_t connectionLimit(size_t descriptorLimit, size_t openNow, size_t threads) {
  const size_t reserve = descriptorReserve(descriptorLimit, openNow);
  const size_t byDescriptors = descriptorLimit > reserve ? descriptorLimit - reserve : 0;
  return std::max<size_t>(1, std::min(byDescriptors, threads / 2));
}

size_t physicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<size_t>(pages) * static_cast<size_t>(pageSize);
}

size_t shareOfMemory(size_t divisor, size_t floor) {
  return std::max(floor, physicalMemory() / divisor);
}

size_t bodyMemory() { return shareOfMemory(4, size_t{256} << 20); }

}  // namespace connection_defaults
