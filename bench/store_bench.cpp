// store_bench: throughput of the document store (database_file) on one disk.
//
//   store_bench [FOLDER] [--mib N] [--reads N]
//
// In FOLDER (default: a new temporary folder under the current directory; not
// /tmp, which may be a memory filesystem) it measures, in one run:
//   raw      sequential 64 KiB writes with O_DIRECT to a scratch file, one
//            fdatasync at the end: what the disk can take;
//   append   1 KiB records added to a new store (N MiB of them, default 256),
//            ending with both commit phases (each ends with fdatasync);
//   read     random records read back (new store object, page cache bypassed
//            where O_DIRECT works), reads per second;
// and prints the ratio of the append throughput to the raw one. Raw writes and
// appends alternate in 1 MiB steps, so that both see the same disk (which
// other programs may share while the benchmark runs).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/database_file.h"
#include "storage/os_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kRecordBytes = 1024;
constexpr double kMiB = 1024.0 * 1024.0;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& what, int code) {
  std::fprintf(stderr, "store_bench: %s failed (%d)\n", what.c_str(), code);
  std::exit(1);
}

// The reference: sequential 64 KiB O_DIRECT writes to a scratch file.
class RawWriter {
 public:
  explicit RawWriter(const std::string& path) : path_(path) {
    if (int error = file_.open(path, os::OpenMode::create); error != 0) die("opening " + path, error);
    block_ = os::allocateAligned(os::kBlockSize, os::kBlockSize);
    std::memset(block_, 0x5A, os::kBlockSize);
  }
  ~RawWriter() {
    static_cast<void>(file_.close());
    os::freeAligned(block_);
    std::filesystem::remove(path_);
  }
  bool direct() const { return file_.isDirect(); }

  void write(uint64_t bytes) {
    for (uint64_t end = offset_ + bytes; offset_ < end; offset_ += os::kBlockSize) {
      size_t done = 0;
      if (int error = file_.write(offset_, block_, os::kBlockSize, done);
          error != 0 || done != os::kBlockSize) {
        die("raw write", error);
      }
    }
  }
  void sync() {
    if (int error = file_.sync(); error != 0) die("raw sync", error);
  }

 private:
  std::string path_;
  os::File file_;
  void* block_ = nullptr;
  uint64_t offset_ = 0;
};

// Appends 1 KiB records to a new store; every record differs (its number
// leads it).
class Appender {
 public:
  explicit Appender(const std::string& path) : record_(kRecordBytes, '\0') {
    if (int32_t code = store_.create(path); code != 0) die("create", code);
    std::mt19937_64 random(1);
    for (char& c : record_) c = static_cast<char>(random());
  }
  void add(uint32_t records) {
    for (uint32_t i = 0; i < records; ++i) {
      std::memcpy(record_.data(), &next_, sizeof next_);
      uint32_t number = 0;
      if (int32_t code = store_.addRecord(record_.data(), kRecordBytes, number); code != 0) {
        die("addRecord", code);
      }
      ++next_;
    }
  }
  void commit() {
    if (int32_t code = store_.commitStart(); code != 0) die("commitStart", code);
    if (int32_t code = store_.commitFinish(); code != 0) die("commitFinish", code);
  }
  void release() {
    if (int32_t code = store_.release(); code != 0) die("release", code);
  }

 private:
  database_file store_;
  std::string record_;
  uint32_t next_ = 0;
};

double threadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

template <class Body>
double timed(Body&& body) {
  Clock::time_point start = Clock::now();
  body();
  return secondsSince(start);
}

// Reads `reads` random records of the store, all of one local table first
// (its table stays loaded), then from anywhere. Answers reads per second
// for both.
void randomReads(const std::string& path, uint32_t count, uint32_t reads, double& local,
                 double& anywhere) {
  database_file store;
  if (int32_t code = store.open(path, false); code != 0) die("open", code);
  std::vector<char> buffer(kRecordBytes);
  std::mt19937_64 random(2);
  auto run = [&](uint32_t range) {
    Clock::time_point start = Clock::now();
    for (uint32_t i = 0; i < reads; ++i) {
      uint32_t n = static_cast<uint32_t>(random() % range);
      if (int32_t code = store.readRecord(n, buffer.data()); code != 0) die("readRecord", code);
      uint32_t stored = 0;
      std::memcpy(&stored, buffer.data(), sizeof stored);
      if (stored != n) die("record content check", static_cast<int>(n));
    }
    return reads / secondsSince(start);
  };
  local = run(std::min(count, database_file::local_table_length));
  anywhere = run(count);
  static_cast<void>(store.release());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  uint64_t mib = 256;
  uint32_t reads = 2000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mib" && i + 1 < argc) {
      mib = std::stoull(argv[++i]);
    } else if (arg == "--reads" && i + 1 < argc) {
      reads = static_cast<uint32_t>(std::stoul(argv[++i]));
    } else if (arg == "--help" || arg == "-h") {
      std::printf("usage: store_bench [FOLDER] [--mib N] [--reads N]\n");
      return 0;
    } else {
      folder = arg;
    }
  }
  bool ownFolder = folder.empty();
  if (ownFolder) {
    std::string pattern = (std::filesystem::current_path() / "store_bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp", errno);
    folder = pattern;
  }
  const uint64_t bytes = mib * 1024 * 1024;
  const uint32_t count = static_cast<uint32_t>(bytes / kRecordBytes);
  const std::string rawPath = folder + "/raw.scratch";
  const std::string storePath = folder + "/bench.table";

  // Raw writes and appends alternate in 1 MiB steps (which goes first
  // alternates too), so that both meet the same disk conditions; each side's
  // time is summed, and the sum of every 16 MiB gives one sample ratio.
  constexpr uint64_t kStep = 1024 * 1024;
  constexpr uint64_t kStepsPerSample = 16;
  bool direct = false;
  double rawSeconds = 0, appendSeconds = 0, appendCpu = 0;
  std::vector<double> ratios;
  {
    RawWriter raw(rawPath);
    Appender appender(storePath);
    direct = raw.direct();
    double sampleRaw = 0, sampleAppend = 0;
    const uint64_t steps = bytes / kStep;
    for (uint64_t step = 0; step < steps; ++step) {
      auto rawStep = [&] { sampleRaw += timed([&] { raw.write(kStep); }); };
      auto appendStep = [&] {
        double cpu = threadCpuSeconds();
        sampleAppend += timed([&] { appender.add(static_cast<uint32_t>(kStep / kRecordBytes)); });
        appendCpu += threadCpuSeconds() - cpu;
      };
      if (step % 2 == 0) {
        rawStep();
        appendStep();
      } else {
        appendStep();
        rawStep();
      }
      if (step + 1 == steps) {
        // Both end on stable storage: one fdatasync, or the two commit phases.
        sampleRaw += timed([&] { raw.sync(); });
        sampleAppend += timed([&] { appender.commit(); });
      }
      if ((step + 1) % kStepsPerSample == 0 || step + 1 == steps) {
        ratios.push_back(sampleRaw / sampleAppend);
        rawSeconds += sampleRaw;
        appendSeconds += sampleAppend;
        sampleRaw = sampleAppend = 0;
      }
    }
    appender.release();
  }
  const double raw = static_cast<double>(bytes) / kMiB / rawSeconds;
  const double append = static_cast<double>(bytes) / kMiB / appendSeconds;
  double localReads = 0, anyReads = 0;
  randomReads(storePath, count, reads, localReads, anyReads);

  std::printf("folder            %s (%s)\n", folder.c_str(),
              direct ? "O_DIRECT" : "page cache: O_DIRECT refused");
  std::printf("data              %llu MiB each: %u records of %zu bytes, raw 64 KiB blocks\n",
              static_cast<unsigned long long>(mib), count, kRecordBytes);
  std::printf("raw write         %.1f MiB/s\n", raw);
  std::printf("append            %.1f MiB/s, %.0f records/s\n", append, append * kMiB / kRecordBytes);
  std::printf("append CPU        %.2f ms per MiB on the appending thread; raw write %.2f ms per MiB\n",
              appendCpu * 1000 / static_cast<double>(mib), rawSeconds * 1000 / static_cast<double>(mib));
  std::printf("append / raw      %.2f (median of %zu samples of 16 MiB: %.2f; target at least 0.80)\n",
              append / raw, ratios.size(), median(ratios));
  std::printf("random reads      %.0f/s within one local table, %.0f/s across the store\n",
              localReads, anyReads);

  std::filesystem::remove(storePath);
  if (ownFolder) std::filesystem::remove_all(folder);
  return 0;
}
