// Request log records: encoding, and the reader used by the replay.
#include "core/log_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/crc32.h"
#include "base/frame.h"

namespace {

// A record that does not start with these four bytes is read as the older format, which is a
// 4-byte length followed by the text.
constexpr char kMarker[4] = {'\xFF', 'V', 'L', '2'};
// kind, level, start time, user length
constexpr uint32_t kFixedFields = 1 + 1 + 8 + 4;
// A statement and a user name both come from one request.
constexpr uint64_t kMaxFields = uint64_t{frame::kMaxBodyLength} + kFixedFields;
// decode rejects records whose level is above this.
constexpr uint32_t kMaxLevel = 4;

// Little-endian, low byte first, as getLittleEndian reads it back.
void putU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void putU64(std::string& out, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

uint64_t getLittleEndian(const char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
  return value;
}

}  // namespace

// The layout is marker, length, kind, level, start time, user length, user, statement, then a
// CRC-32 of every byte before it. The statement is kept apart from the head and the tail.
LogRecordPieces encodeLogRecord(LogRecordKind kind, const RequestOrigin& origin,
                                ConstString statement) {
  LogRecordPieces pieces;
  pieces.statement = statement;
  std::string& head = pieces.head;
  head.append(kMarker, sizeof kMarker);
  // The length counts the fields after the length word, without the CRC. For a 5-byte user and a
  // 20-byte statement it is 14 + 5 + 20 = 39.
  putU32(head, static_cast<uint32_t>(kFixedFields + origin.user.size() + statement.size()));
  head.push_back(static_cast<char>(kind));
  head.push_back(static_cast<char>(origin.level));
  putU64(head, static_cast<uint64_t>(origin.startTime));
  putU32(head, static_cast<uint32_t>(origin.user.size()));
  head += origin.user;
  // The checksum covers the marker and the length as well, so damage to either is caught.
  uint32_t crc = crc32::update(crc32::kStart, head.data(), head.size());
  crc = crc32::update(crc, statement.data(), statement.size());
  putU32(pieces.tail, crc32::finish(crc));
  return pieces;
}

std::string logRecordBytes(LogRecordKind kind, const RequestOrigin& origin, ConstString statement) {
  LogRecordPieces pieces = encodeLogRecord(kind, origin, statement);
  return pieces.head + std::string(pieces.statement) + pieces.tail;
}

// Fails before reading when fewer than `size` bytes remain before limit_. A short read or end of
// file also fails. position_ moves only after all `size` bytes have arrived.
bool LogReader::read(size_t size, std::string& out) {
  if (limit_ - position_ < size) return false;
  const size_t at = out.size();
  out.resize(at + size);
  size_t done = 0;
  while (done < size) {
    ssize_t n =
        ::pread(fd_, out.data() + at + done, size - done, static_cast<off_t>(position_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  position_ += size;
  return true;
}

// Each call starts again at offset_, which moves only past a complete record. After torn or
// damaged, offset_ still marks the start of the bad record.
LogReader::Result LogReader::next(LogRecord& record) {
  record = LogRecord();
  position_ = offset_;
  if (position_ == limit_) return Result::end;
  std::string head;
  if (!read(4, head)) return Result::torn;
  if (std::memcmp(head.data(), kMarker, sizeof kMarker) != 0) {
    // The format of earlier versions: a length and the request text.
    const uint64_t length = getLittleEndian(head.data(), 4);
    if (length > frame::kMaxBodyLength) return Result::damaged;
    if (!read(static_cast<size_t>(length), record.text)) return Result::torn;
    record.kind = LogRecordKind::legacy;
    offset_ = position_;
    return Result::record;
  }
  if (!read(4, head)) return Result::torn;
  const uint64_t length = getLittleEndian(head.data() + 4, 4);
  // A length below the fixed fields or above kMaxFields cannot have been written by
  // encodeLogRecord.
  if (length < kFixedFields || length > kMaxFields) return Result::damaged;
  std::string rest;
  // Reads the fields together with the 4-byte checksum that follows them.
  if (!read(static_cast<size_t>(length) + 4, rest)) return Result::torn;
  uint32_t crc = crc32::update(crc32::kStart, head.data(), head.size());
  crc = crc32::finish(crc32::update(crc, rest.data(), length));
  if (crc != getLittleEndian(rest.data() + length, 4)) {
    // Damage at the very end is what a crash leaves of a last record; a bad
    // record with records after it is not.
    return position_ == limit_ ? Result::torn : Result::damaged;
  }
  return decode(rest, record);
}

// Field offsets are kind at 0, level at 1, start time at 2 to 9 and user length at 10 to 13. next
// has already ensured that length is at least kFixedFields, so the user check cannot underflow.
LogReader::Result LogReader::decode(std::string& fields, LogRecord& record) {
  const auto kind = static_cast<uint8_t>(fields[0]);
  const auto level = static_cast<uint8_t>(fields[1]);
  const uint64_t userLength = getLittleEndian(fields.data() + 10, 4);
  const size_t length = fields.size() - 4;  // without the checksum
  if ((kind != 1 && kind != 2) || level > kMaxLevel || userLength > length - kFixedFields) {
    return Result::damaged;
  }
  record.kind = static_cast<LogRecordKind>(kind);
  record.origin.level = level;
  record.origin.startTime = static_cast<int64_t>(getLittleEndian(fields.data() + 2, 8));
  record.origin.user.assign(fields, kFixedFields, userLength);
  // The statement is moved, not copied: a record may be as long as a request.
  fields.resize(length);
  fields.erase(0, kFixedFields + userLength);
  record.text = std::move(fields);
  offset_ = position_;
  return Result::record;
}
