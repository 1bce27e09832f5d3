// Latency statistics, disk bandwidth and machine description.
#include "measurement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/loopback.h"
#include "process/child_process.h"

namespace bench {

// Seconds on the monotonic steady clock as a double; the epoch is arbitrary, so only differences
// between two calls, as in secondsSince, mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double secondsSince(double start) { return now() - start; }

uint64_t machineMemoryMiB() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  // When sysconf cannot report either figure, the caller gets 4096 MiB rather than zero.
  if (pages <= 0 || pageSize <= 0) return 4096;
  // Dividing the page count by 1024 before multiplying keeps the product small. For example,
  // 4,194,304 pages of 4096 bytes give 4096 × 4096 / 1024 = 16384 MiB. Up to 1023 pages are lost
  // to truncation.
  return static_cast<uint64_t>(pages) / 1024 * static_cast<uint64_t>(pageSize) / 1024;
}

LatencyStats summarise(std::vector<double> l, double seconds) {
  LatencyStats s;
  s.count = l.size();
  s.seconds = seconds;
  if (l.empty()) return s;
  std::sort(l.begin(), l.end());
  // For an even count this takes the upper of the two middle values. With 4 sorted latencies it
  // takes index 2.
  s.medianMs = l[l.size() / 2];
  // The nearest-rank 99th percentile. 200 latencies give ceil(198) − 1 = index 197, and a single
  // latency gives ceil(0.99) − 1 = index 0; the min on the next line clamps any rounding past the
  // end.
  size_t p99 = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(l.size()))) - 1;
  s.p99Ms = l[std::min(p99, l.size() - 1)];
  // A non-positive duration yields 0; timeQueries passes 0 here and then sets perSecond itself.
  s.perSecond = seconds > 0 ? static_cast<double>(l.size()) / seconds : 0;
  return s;
}

double directWriteBandwidth(const std::string& folder, uint64_t bytes, std::string& how) {
  const std::string file = folder + "/direct-io-probe.bin";
  constexpr size_t kBlock = 1 << 20;
  // O_DIRECT bypasses the page cache, which is why the buffer below is 4096-byte aligned and each
  // write is a whole 1 MiB block.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0600);
  how = "O_DIRECT, 1 MiB blocks, fdatasync at the end";
  if (fd < 0) {
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    how = "buffered (the file system refused O_DIRECT), 1 MiB blocks, fdatasync at the end";
  }
  if (fd < 0) return 0;
  void* block = nullptr;
  if (::posix_memalign(&block, 4096, kBlock) != 0) {
    ::close(fd);
    return 0;
  }
  std::memset(block, 0x5A, kBlock);
  double start = now();
  uint64_t written = 0;
  // Only whole blocks are written, so the total can exceed `bytes` by less than one block. A
  // failed or zero-length write ends the loop early, and only what was written counts.
  while (written < bytes) {
    ssize_t n = ::write(fd, block, kBlock);
    if (n <= 0) break;
    written += static_cast<uint64_t>(n);
  }
  ::fdatasync(fd);
  // The timing includes the fdatasync, so the buffered fallback also pays for getting its data
  // onto the disk.
  double seconds = secondsSince(start);
  ::close(fd);
  ::unlink(file.c_str());
  std::free(block);
  // Decimal megabytes: 1 GiB written in 2 s gives 1,073,741,824 / 2 / 10^6 ≈ 536.9 MB/s.
  return seconds > 0 ? static_cast<double>(written) / seconds / 1e6 : 0;
}

MachineInfo describeMachine(const std::string& folder) {
  MachineInfo m;
  m.cores = std::thread::hardware_concurrency();
  std::istringstream cpu(vorl::fileText("/proc/cpuinfo"));
  for (std::string line; std::getline(cpu, line);) {
    if (line.rfind("model name", 0) == 0) {
      // Takes the text after the first ':' and the character that follows it.
      m.cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::istringstream mem(vorl::fileText("/proc/meminfo"));
  for (std::string line; std::getline(mem, line);) {
    if (line.rfind("MemTotal:", 0) == 0) {
      // The offset of 9 skips "MemTotal:", and strtoull skips the spaces. The kB value is
      // truncated to whole GiB: 16,318,464 kB gives 15 GiB.
      uint64_t kb = std::strtoull(line.c_str() + 9, nullptr, 10);
      m.memory = std::to_string(kb / 1024 / 1024) + " GiB";
      break;
    }
  }
  // The device and file system holding `folder`: the longest mount point
  // that is a prefix of it.
  std::istringstream mounts(vorl::fileText("/proc/mounts"));
  std::string best, device, type;
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream f(line);
    std::string dev, point, fs;
    f >> dev >> point >> fs;
    // Because of >=, a later mount point of equal length replaces an earlier one, so the last
    // listed mount of the same path wins.
    if (folder.rfind(point, 0) == 0 && point.size() >= best.size()) {
      best = point;
      device = dev;
      type = fs;
    }
  }
  m.disk = device + " (" + type + " on " + best + ")";
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    // The sysfs entry of the device number that holds `folder`, as major:minor.
    std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::string rotational = vorl::fileText(sys + "/queue/rotational");
    // A partition's own entry has no queue folder; its parent, the whole disk, has one.
    if (rotational.empty()) rotational = vorl::fileText(sys + "/../queue/rotational");
    if (!rotational.empty()) m.disk += rotational[0] == '1' ? ", rotational" : ", not rotational";
    std::string size = vorl::fileText(sys + "/size");
    // The size file counts 512-byte sectors; the result is shown in decimal gigabytes.
    if (!size.empty()) m.disk += ", " + std::to_string(std::strtoull(size.c_str(), nullptr, 10) * 512 / 1000000000) + " GB";
  }
  return m;
}

}  // namespace bench
