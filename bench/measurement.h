// Measuring for the benchmark: latency statistics, the raw sequential
// direct-I/O write bandwidth of a disk, and a description of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct LatencyStats {
  size_t count = 0;
  double medianMs = 0;
  double p99Ms = 0;
  double seconds = 0;    // wall time of the whole run
  double perSecond = 0;  // count / seconds
};

// Statistics of `latenciesMs` measured over `seconds` of wall time.
LatencyStats summarise(std::vector<double> latenciesMs, double seconds);

// Writes `bytes` sequentially with O_DIRECT in 1 MiB blocks into a scratch
// file in `folder`, then fdatasync; MB/s (10^6 bytes per second). Falls back
// to buffered writes plus fdatasync where the file system refuses O_DIRECT
// (and says so in `how`).
double directWriteBandwidth(const std::string& folder, uint64_t bytes, std::string& how);

struct MachineInfo {
  std::string cpu;
  unsigned cores = 0;
  std::string memory;
  std::string disk;  // device, file system, rotational or not
};
MachineInfo describeMachine(const std::string& folder);

// The machine's physical memory in MiB.
uint64_t machineMemoryMiB();

double secondsSince(double start);
double now();

}  // namespace bench
