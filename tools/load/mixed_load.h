// A sustained mixed load against a running server: several clients, each
// on its own connection, adding documents in batches, replacing their own
// documents, reading documents by number and searching, while one of them
// commits now and then. Counts requests and errors and samples the
// server's memory (when its process id is known) before and after.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vorl {

struct LoadOptions {
  std::string host = "127.0.0.1";
  int port = 8888;
  std::string user;
  std::string password;
  int clients = 4;
  std::chrono::seconds duration{60};
  std::chrono::seconds commitEvery{5};
  int serverPid = 0;  // 0: memory is not sampled
  uint32_t seed = 1;
};

struct LoadReport {
  uint64_t requests = 0;
  uint64_t documentsAdded = 0;
  uint64_t replacements = 0;
  uint64_t reads = 0;
  uint64_t searches = 0;
  uint64_t commits = 0;
  uint64_t errors = 0;
  std::vector<std::string> firstErrors;  // a few error answers, for the report
  double seconds = 0;
  long rssBeforeKiB = 0;  // after the warm-up
  long rssAfterKiB = 0;

  double requestsPerSecond() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
  std::string text() const;
};

// Creates the table "loadtest" when it is missing, warms up, then runs the
// load for the duration.
LoadReport runMixedLoad(const LoadOptions& options);

// Resident memory of a process in KiB (from /proc), 0 when unknown.
long residentKiB(int pid);

}  // namespace vorl
