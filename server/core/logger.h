// Logger: the request log. Every request is written to current.log in the
// log directory before it runs; a commit moves the log aside under a dated
// name; a log found at start-up is replayed before anyone is served.
#pragma once

#include <string>

#include "core/const_string.h"

class Parser;

class Logger {
 public:
  // Decides once whether logging is on (the log directory must exist and be
  // writable) and replays a log left by an interrupted run through `parser`.
  Logger(std::string logDirectory, Parser& parser);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  bool active() const { return active_; }

  // Appends one record and flushes it. Returns false when the record could
  // not be written whole; the log then ends at its last whole record and the
  // request must not be executed.
  bool write(ConstString request);

  // After a commit: moves current.log aside and starts an empty one.
  void rotate();

  // At halt: rotates, then deletes current.log.
  void close();

 private:
  bool active_ = false;
  std::string logDir_;
  Parser& parser_;
};
