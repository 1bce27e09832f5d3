// Logger: the request log. Every request that may change something is
// written to current.log in the log directory, once its user has passed
// authentication and before it runs; a commit moves the log aside under a
// dated name at its commit point; a log found at start-up is replayed before
// anyone is served.
//
// What a record holds is in log_record.h: the user, the level in force and
// the request's time, so that a replay has exactly the effect the request
// had, and never a password or a users text. Read-only requests are not
// logged. A request that puts the server into its error state is withdrawn
// from the log before it is answered, so the next start comes back to the
// state before it, which is what its answer said.
//
// A record is written whole or the log is cut back to its last whole record;
// a last record cut short by a crash is dropped at start-up, with a console
// message, and never executed. A damaged record with records after it, or a
// record that puts the replay into the error state, stops the start with a
// console message and leaves the log as it is, for the administrator.
//
// Replay streams the log record by record. When a replayed request commits,
// the log is moved aside at that commit's point and the records after it
// become the new current.log (they are copied to next.log before the commit
// point), so a crash during or after the replay never applies a request
// twice.
//
// Dated logs are kept for ever unless retention limits are set
// (log_retention.h); the limits are applied once the start-up replay is
// done and after every commit a client asks for, once that commit has
// finished: then no marker names a log any more, and the removal adds
// nothing to the commit's own time.
//
// Dated names sort in the order the logs were written: when the clock gives
// a name not after the newest log's (set back, or the repeated hour at the
// end of daylight saving time), the newest name's stem gets the next numeric
// suffix instead, so a rotation never waits or fails for a name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/const_string.h"
#include "core/log_retention.h"
#include "core/request_origin.h"
#include "storage/table_files.h"

class Parser;

class Logger : public CommitLog {
 public:
  // Attaches itself to the parser's commits and replays a log left by an
  // interrupted run through `parser`. Throws StartupError (after printing
  // why on the console) when the log directory cannot be written, or when
  // the replay must stop.
  Logger(std::string logDirectory, Parser& parser);
  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Appends the record of an admitted request: the statement, or for a
  // users change only that it happened. False when the record could not be
  // written whole; the log then ends at its last whole record and the
  // request must not be executed.
  [[nodiscard]] bool write(const RequestOrigin& origin, RequestKind kind, ConstString statement);

  // Takes the record written last out of the log again, unless a commit has
  // moved it aside since.
  void withdrawLast();

  // Moves current.log aside under a dated name and starts an empty one;
  // nothing when the log holds no record. Throws DiskOrMemoryError.
  void rotate();

  // At halt, once the tables are saved: moves any records aside and deletes
  // current.log, so the next start replays nothing.
  void close();

  // Sets the retention limits of the dated logs (`dataDirectory` holds the
  // commit markers) and applies them at once.
  void setRetention(const LogRetentionLimits& limits, std::string dataDirectory);
  // After a commit has finished: removes the dated logs that fall outside
  // the limits. Never throws; a log that cannot go stays for the next time.
  void applyRetention();

  // CommitLog: the commit's part of the log (see table_files.h).
  std::string chooseRotationName() override;
  void rotateAt(const std::string& name) override;

  // Start-up, for a commit carried forward past its commit point: finishes
  // moving current.log to `logName` (and next.log into its place).
  static void finishRotation(const std::string& logDirectory, const std::string& logName);

  // "YYYYMMDDhhmmss.log" of a local time.
  static std::string datedName(const std::tm& local);
  // The name a rotation takes: `dated` when it sorts after `newest` (the
  // newest log's name, or ""), else `newest`'s stem with the next suffix.
  static std::string nextLogName(const std::string& dated, const std::string& newest);

 private:
  void replay();
  // Replays the records of current.log up to `wholeEnd`.
  void replayRecords(uint64_t wholeEnd);
  // Opens current.log (creating it) for writing after its `end` bytes.
  void openCurrent(uint64_t end);
  void closeCurrent();
  // Copies the records after the one being replayed into next.log.
  void prepareNextLog();
  // The greatest dated name in the log directory, or "".
  std::string newestLogName() const;
  [[noreturn]] void stopStart(std::string_view format, long long recordNumber, long long offset);

  bool broken_ = false;  // a torn record could not be cut off: writes refused
  std::string logDir_;
  std::string currentLog_;
  Parser& parser_;
  int fd_ = -1;
  uint64_t end_ = 0;        // end of the last whole record of current.log
  uint64_t lastStart_ = 0;  // where the record written last starts
  bool lastInLog_ = false;  // that record is still in current.log
  std::string newest_;      // the newest dated name, once looked up
  LogRetentionLimits retention_;
  std::string dataDir_;
  bool newestKnown_ = false;

  // While replaying: current.log's whole records end at `replayEnd_`, the
  // record being executed at `replayRecordEnd_`; `replayRotated_` when a
  // replayed commit has just replaced current.log.
  bool replaying_ = false;
  uint64_t replayEnd_ = 0;
  uint64_t replayRecordEnd_ = 0;
  bool replayRotated_ = false;
};
