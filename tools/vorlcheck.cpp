// vorlcheck: checks a stopped server's data directory offline.
//
//   vorlcheck [--memory MiB] [--quiet] FOLDER
//
// FOLDER is the server's folder (holding DATA/) or DATA/ itself. Prints one
// summary line per table and every problem found on standard output, and
// what it is doing (each table and index as it starts, a running
// percentage) on standard error unless --quiet; exits 0 when everything
// agrees, 1 when something does not, 2 when it cannot check. --memory bounds
// what the check keeps in memory besides the document being read (default
// 512 MiB, at least 16).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/crc32.h"
#include "checker/consistency_check.h"
#include "storage/block_cache.h"
#include "storage/cluster_cache.h"

namespace {

constexpr size_t kDefaultMemoryMiB = 512;
constexpr size_t kLeastMemoryMiB = 16;
constexpr size_t kMostMemoryMiB = size_t{1} << 20;

int usage(bool asked) {
  std::fputs("usage: vorlcheck [--memory MiB] [--quiet] FOLDER\n"
             "Checks the tables of a stopped server: FOLDER is the server's folder\n"
             "(holding DATA/) or its DATA/ folder. Progress goes to standard error\n"
             "(not with --quiet); --memory bounds the memory of the check (512 MiB,\n"
             "at least 16). Exit status 0: consistent, 1: problems found, 2: cannot check.\n",
             asked ? stdout : stderr);
  return asked ? 0 : 2;
}

bool parseMebibytes(std::string_view text, size_t& mebibytes) {
  if (text.empty() || text.size() > 8) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value < kLeastMemoryMiB || value > kMostMemoryMiB) return false;
  mebibytes = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t memoryMiB = kDefaultMemoryMiB;
  bool quiet = false;
  std::string folder;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return usage(true);
    if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--memory") {
      if (i + 1 >= argc || !parseMebibytes(argv[++i], memoryMiB)) {
        std::fprintf(stderr, "vorlcheck: --memory takes MiB from %zu to %zu\n", kLeastMemoryMiB,
                     kMostMemoryMiB);
        return 2;
      }
    } else if (folder.empty() && !arg.starts_with("--")) {
      folder = arg;
    } else {
      return usage(false);
    }
  }
  if (folder.empty()) return usage(false);
  const std::string given = folder;
  if (folder.back() != '/') folder += '/';
  if (std::filesystem::is_directory(folder + "DATA")) folder += "DATA/";
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "vorlcheck: %s is not a folder\n", given.c_str());
    return 2;
  }

  // An eighth of the memory each for the blocks of the stores and the
  // clusters of the indexes; the rest for the check's own digests and exact
  // comparisons.
  const size_t memory = memoryMiB << 20;
  const size_t cache = std::min(memory / 8, size_t{64} << 20);
  crc32::init();
  block_cache::shared().setBudget(cache);
  cluster_cache::shared().setBudget(cache);
  CheckOptions options;
  options.memoryBytes = memory - 2 * cache;
  options.progress = quiet ? nullptr : stderr;

  const ConsistencyReport report = checkDataDirectory(folder, options);
  for (const std::string& line : report.summary) std::printf("%s\n", line.c_str());
  for (const std::string& line : report.problems) std::printf("PROBLEM: %s\n", line.c_str());
  std::printf(report.ok() ? "consistent\n" : "NOT consistent\n");
  return report.ok() ? 0 : 1;
}
