// The records of the request log: their byte format, and a reader that takes
// them from a log file one at a time, so that a log of any size is replayed
// in the memory of its largest record.
//
// A record, all integers little-endian:
//   marker      4 bytes "\xFFVL2"
//   length      u32: the bytes from `kind` up to the checksum
//   kind        u8: 1 a statement to replay, 2 users replaced (no text kept)
//   level       u8: the user's access level when the request ran
//   start time  i64: seconds since the epoch
//   user        u32 length, then the name
//   statement   the rest: the request after its two header lines
//   checksum    u32: CRC-32 of every byte before it
// The log holds no password and no users text.
//
// Earlier versions wrote a record as a u32 length and the whole request text,
// header lines (password included) and all. Such a record can still be read
// (kind `legacy`) and is replayed with authentication; the marker, read as
// such a length, exceeds any request, so the two formats never mix up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/const_string.h"
#include "core/request_origin.h"

enum class LogRecordKind : uint8_t { legacy = 0, statement = 1, usersReplaced = 2 };

struct LogRecord {
  LogRecordKind kind = LogRecordKind::legacy;
  RequestOrigin origin;  // empty for a legacy record
  std::string text;      // the statement, or a legacy record's request text
};

// The pieces of one record as written: `head` (marker to user name), the
// statement (not copied), `tail` (the checksum).
struct LogRecordPieces {
  std::string head;
  ConstString statement;
  std::string tail;
  uint64_t size() const { return head.size() + statement.size() + tail.size(); }
};
LogRecordPieces encodeLogRecord(LogRecordKind kind, const RequestOrigin& origin,
                                ConstString statement);

// The same record as one string (tests, and copies of the log).
std::string logRecordBytes(LogRecordKind kind, const RequestOrigin& origin, ConstString statement);

// Reads records from the start of an open file up to `limit` bytes.
class LogReader {
 public:
  enum class Result {
    record,   // `record` holds the next one
    end,      // no bytes left
    torn,     // the bytes left are not a whole record (a crash while writing)
    damaged,  // a record that fails its checksum or format, with more bytes after it
  };

  LogReader(int fd, uint64_t limit) : fd_(fd), limit_(limit) {}

  Result next(LogRecord& record);
  // The end of the last whole record read.
  uint64_t offset() const { return offset_; }

 private:
  // Reads `size` bytes into `out` (appended); false when the limit or the
  // file ends first.
  bool read(size_t size, std::string& out);
  // The fields after the length (`fields`, taken) into `record`.
  Result decode(std::string& fields, LogRecord& record);

  int fd_;
  uint64_t limit_;
  uint64_t offset_ = 0;    // end of the last whole record
  uint64_t position_ = 0;  // next byte to read
};
