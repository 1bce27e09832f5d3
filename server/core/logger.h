// Logger: the request log. Every request is written to current.log in the
// log directory before it runs; a commit moves the log aside under a dated
// name at its commit point; a log found at start-up is replayed before
// anyone is served.
//
// current.log is a sequence of records: the request's length as 4 bytes
// little-endian, then the request text. A record is written whole or the log
// is cut back to its last whole record; a last record cut short by a crash
// is dropped at start-up, with a console message, and never executed.
//
// Replay reads every record first. When a replayed request commits, the log
// is moved aside at that commit's point and the records after it become the
// new current.log (they are prepared in next.log before the commit point),
// so a crash during or after the replay never applies a request twice.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "core/const_string.h"
#include "storage/table_files.h"

class Parser;

class Logger : public CommitLog {
 public:
  // Decides once whether logging is on (the log directory must exist and be
  // writable), attaches itself to the parser's commits, and replays a log
  // left by an interrupted run through `parser`.
  Logger(std::string logDirectory, Parser& parser);
  ~Logger() override;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool active() const { return active_; }

  // Appends one record. Returns false when the record could not be written
  // whole; the log then ends at its last whole record and the request must
  // not be executed.
  bool write(ConstString request);

  // Moves current.log aside under a dated name and starts an empty one;
  // nothing when the log holds no record. Throws DiskOrMemoryError.
  void rotate();

  // At halt, once the tables are saved: moves any records aside and deletes
  // current.log, so the next start replays nothing.
  void close();

  // CommitLog: the commit's part of the log (see table_files.h).
  std::string chooseRotationName() override;
  void rotateAt(const std::string& name) override;

  // Start-up, for a commit carried forward past its commit point: finishes
  // moving current.log to `logName` (and next.log into its place).
  static void finishRotation(const std::string& logDirectory, const std::string& logName);

  // "YYYYMMDDhhmmss.log" of a local time.
  static std::string datedName(const std::tm& local);

 private:
  void replay();
  // Reads the records of current.log; `wholeEnd` gets the end of the last
  // whole record. False when there is no current.log.
  bool readRecords(std::vector<std::string>& records, uint64_t& wholeEnd, uint64_t& size);
  // Opens current.log (creating it) for writing after its `end` bytes.
  void openCurrent(uint64_t end);
  void closeCurrent();
  // Writes the records after the one being replayed into next.log.
  void prepareNextLog();

  bool active_ = false;
  bool broken_ = false;  // a torn record could not be cut off: writes refused
  std::string logDir_;
  std::string currentLog_;
  Parser& parser_;
  int fd_ = -1;
  uint64_t end_ = 0;  // end of the last whole record of current.log

  // While replaying: the records and the one being executed.
  bool replaying_ = false;
  std::vector<std::string> records_;
  size_t replayIndex_ = 0;
};
