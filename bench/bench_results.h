// Everything one benchmark run measured, and the report written from it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "measurement.h"
#include "process_usage.h"

namespace bench {

struct LoadFigures {
  uint64_t documents = 0;  // loaded in this stage
  double seconds = 0;      // time spent in the engine's load calls
  uint64_t inputBytes = 0; // bytes of the documents as given to the engine
  uint64_t diskBefore = 0, diskAfter = 0;  // data, after the engine settled
  uint64_t logAfter = 0;                    // the engine's logs beside the data
  Usage usage;                 // the engine's CPU and bytes written, up to idle
  double idleSeconds = 0;      // waited after the stage for background work to end
  double bytesWrittenPerDocument() const {
    return documents ? static_cast<double>(usage.writeBytes) / static_cast<double>(documents) : 0;
  }
  double docsPerSecond() const { return seconds > 0 ? static_cast<double>(documents) / seconds : 0; }
  double megabytesPerSecond() const { return seconds > 0 ? static_cast<double>(inputBytes) / seconds / 1e6 : 0; }
  double diskGrowthMBs() const {
    return seconds > 0 && diskAfter > diskBefore ? static_cast<double>(diskAfter - diskBefore) / seconds / 1e6 : 0;
  }
};

struct QueryFigures {
  LatencyStats stats;             // latencies of every run together; perSecond: the median run
  std::vector<double> runRates;   // questions/s of each run of the set
  double engineCpuSeconds = 0;    // the engine's processes, over every run
  double clientCpuSeconds = 0;    // the asking threads (for SQLite: the engine itself)
  double meanFound = 0;           // documents per answer
};

// One writer adding documents while readers ask questions.
struct MixedFigures {
  uint64_t documents = 0;
  double writerSeconds = 0;
  double pureRate = 0;  // the engine's load rate in the last window before
  std::map<QueryKind, LatencyStats> questions;  // over the writer's time
  size_t questionsAnswered = 0;
  double writerRate() const { return writerSeconds > 0 ? static_cast<double>(documents) / writerSeconds : 0; }
  double questionRate() const {
    return writerSeconds > 0 ? static_cast<double>(questionsAnswered) / writerSeconds : 0;
  }
};

struct StageFigures {
  uint64_t size = 0;  // documents in the database at the end of the stage
  std::map<std::string, LoadFigures> load;                                  // by engine
  std::map<std::string, std::map<QueryKind, QueryFigures>> queries;         // by engine, kind
  // The point question by each client count asked for, by engine.
  std::map<unsigned, std::map<std::string, QueryFigures>> pointByClients;
};

struct Results {
  std::string mode;
  MachineInfo machine;
  double diskMBs = 0;
  std::string diskHow;
  unsigned clients = 0;
  size_t batchSize = 0;
  std::vector<std::string> engines;                 // in run order
  std::map<std::string, std::string> descriptions;  // by engine
  std::map<std::string, std::string> failures;      // engines that could not run, why
  std::vector<StageFigures> stages;
  // Load rate per window of documents: (documents so far, documents/s).
  std::map<std::string, std::vector<std::pair<uint64_t, double>>> windows;
  std::map<std::string, LoadFigures> replace;
  std::map<std::string, MixedFigures> mixed;  // by engine
  uint64_t mixedAt = 0;                       // documents in the table when it began
  unsigned readers = 0;
  size_t repeats = 0;                         // runs of each question set
  uint64_t memoryMiB = 0;                     // what the peers were tuned for
  uint64_t replaced = 0;
  std::vector<std::string> mismatches;
  uint64_t comparisons = 0;
};

// Writes report.md, load.dat and load.png into `folder` (the plot only when
// gnuplot is there); returns the text of the ratio table.
std::string writeReport(const Results& results, const std::string& folder);
std::string ratioTable(const Results& results);

}  // namespace bench
