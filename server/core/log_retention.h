// LogRetention: which dated request logs of the log directory may go, and
// their removal.
//
// Every commit moves current.log aside under a dated name ("YYYYMMDDhhmmss"
// and ".log", or with a suffix "_NNNNNN" when the clock gave a name not after
// the newest one). The names sort in the order the logs were written, so the
// newest N logs are the last N names. A limit keeps the logs of the last N
// commits, or the logs written within the last D days (by the file's
// modification time), or both; a log goes only when it falls outside every
// limit that is set. With no limit set every log is kept.
//
// Never removed, whatever the limits: current.log and next.log (they do not
// have dated names), and the log that the finish marker of a commit still in
// progress names (in_commit_finish.txt of the data directory): a start-up
// that finds the marker moves current.log to that name.
//
// Removal is a plain unlink of each file, oldest first, and then one sync of
// the folder. Nothing reads a dated log, so a removal cut short by a crash
// leaves only logs that are whole or gone, and no gap in the history kept;
// the next run removes what is still due.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct LogRetentionLimits {
  uint64_t keepCommits = 0;  // the logs of the last N commits; 0: no such limit
  uint64_t keepDays = 0;     // the logs written in the last D days; 0: no such limit

  bool any() const { return keepCommits != 0 || keepDays != 0; }
};

// One dated log: its file name and its modification time.
struct DatedLog {
  std::string name;
  std::time_t modified = 0;
};

// Whether `name` is a dated log's name: 14 digits, an optional "_" and 6
// digits, ".log".
bool isDatedLogName(const std::string& name);

// The names among `logs` that fall outside every limit set, at time `now`,
// leaving `pending` (a name a commit in progress still needs, or "") alone.
// Oldest first; nothing when no limit is set.
std::vector<std::string> logsOutsideLimits(std::vector<DatedLog> logs,
                                           const LogRetentionLimits& limits, std::time_t now,
                                           const std::string& pending);

// Removes the dated logs of `logDirectory` that fall outside the limits,
// keeping the one the commit finish marker of `dataDirectory` names. A log
// that cannot be removed stays for the next time. Returns how many went.
size_t removeLogsOutsideLimits(const std::string& logDirectory, const std::string& dataDirectory,
                               const LogRetentionLimits& limits, std::time_t now);
