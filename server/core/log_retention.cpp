// Retention of the dated request logs: the decision, then the removal.
#include "core/log_retention.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "storage/os_file.h"
#include "storage/table_files.h"

namespace {

constexpr size_t kStemLength = 14;   // YYYYMMDDhhmmss
constexpr size_t kSuffixLength = 6;  // _NNNNNN after a stem met again
constexpr std::time_t kDay = 24 * 60 * 60;

}  // namespace

bool isDatedLogName(const std::string& name) {
  const size_t plain = kStemLength + 4;
  const size_t suffixed = plain + 1 + kSuffixLength;
  if ((name.size() != plain && name.size() != suffixed) || !name.ends_with(".log")) return false;
  for (size_t i = 0; i < name.size() - 4; ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (i == kStemLength ? name[i] != '_' : !digit) return false;
  }
  return true;
}

std::vector<std::string> logsOutsideLimits(std::vector<DatedLog> logs,
                                           const LogRetentionLimits& limits, std::time_t now,
                                           const std::string& pending) {
  std::vector<std::string> outside;
  if (!limits.any()) return outside;
  // Newest first: the order of the names is the order of the commits.
  std::sort(logs.begin(), logs.end(),
            [](const DatedLog& a, const DatedLog& b) { return a.name > b.name; });
  // Days far beyond any clock keep everything rather than overflow.
  const bool byDays = limits.keepDays != 0;
  const bool allRecent = byDays && limits.keepDays > static_cast<uint64_t>(now / kDay);
  const std::time_t oldestKept = allRecent ? 0 : now - static_cast<std::time_t>(limits.keepDays) * kDay;
  for (size_t i = 0; i < logs.size(); ++i) {
    const DatedLog& log = logs[i];
    if (log.name == pending) continue;
    const bool keptByCommits = limits.keepCommits != 0 && i < limits.keepCommits;
    const bool keptByDays = byDays && (allRecent || log.modified > oldestKept);
    if (!keptByCommits && !keptByDays) outside.push_back(log.name);
  }
  // Oldest first: a removal cut short leaves the history without a gap.
  std::reverse(outside.begin(), outside.end());
  return outside;
}

size_t removeLogsOutsideLimits(const std::string& logDirectory, const std::string& dataDirectory,
                               const LogRetentionLimits& limits, std::time_t now) {
  if (!limits.any()) return 0;
  std::vector<DatedLog> logs;
  DIR* folder = ::opendir(logDirectory.c_str());
  if (folder == nullptr) return 0;
  while (const dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (!isDatedLogName(name)) continue;
    struct stat st;
    // A name that is not a plain file is not one of ours to remove.
    if (::lstat((logDirectory + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    logs.push_back(DatedLog{std::move(name), st.st_mtime});
  }
  ::closedir(folder);

  size_t removed = 0;
  for (const std::string& name :
       logsOutsideLimits(std::move(logs), limits, now, pendingLogName(dataDirectory))) {
    if (::unlink((logDirectory + name).c_str()) == 0) ++removed;
  }
  // One sync for all of them; should it fail, a log that comes back after
  // a crash is only removed again.
  if (removed != 0) static_cast<void>(os::syncDirectory(logDirectory));
  return removed;
}
