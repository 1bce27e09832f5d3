// Request log: records, withdrawal, rotation at the commit point, replay at
// start-up.
#include "core/logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/console_printer.h"
#include "base/texts.h"
#include "core/log_record.h"
#include "core/log_retention.h"
#include "core/parser.h"
#include "lang/errors.h"
#include "storage/crash_point.h"
#include "storage/disk_or_memory_error.h"
#include "storage/invariant.h"
#include "storage/os_fault_seam.h"
#include "storage/os_file.h"

namespace {

constexpr const char* kCurrentLog = "current.log";
constexpr const char* kNextLog = "next.log";
constexpr const char* kNextTemporary = "next.tmp";
constexpr const char* kTestFile = "test";
constexpr size_t kStemLength = 14;   // YYYYMMDDhhmmss
constexpr size_t kSuffixLength = 6;  // _NNNNNN after a stem met again
constexpr size_t kCopyPiece = 1 << 20;
// The crash point between the two halves of a record.
constexpr std::string_view kHalfWritten = "log.record-half-written";

// The fault seam's verdict on one call (tests only); 0 when it is not armed.
int seamVerdict(os::seam::Op op, bool creates = false) {
  if (!os::seam::detail::armed()) return 0;
  return os::seam::detail::enter(op, creates);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Writes the pieces one after the other at `offset` with as few calls as
// the system allows (one, normally); 0 or an errno value. For the fault
// seam the call is one write.
int writePiecesAt(int fd, uint64_t offset, std::initializer_list<ConstString> pieces) {
  constexpr size_t kMaxPieces = 4;
  iovec parts[kMaxPieces];
  size_t count = 0;
  size_t length = 0;
  STORAGE_INVARIANT(pieces.size() <= kMaxPieces);
  for (ConstString piece : pieces) {
    if (piece.empty()) continue;
    parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
    length += piece.size();
  }
  int verdict = seamVerdict(os::seam::Op::write);
  if (verdict > 0) return verdict;
  const bool shortTransfer = verdict == os::seam::detail::kShortTransfer;
  // A short transfer moves half the bytes, as the seam promises.
  size_t left = shortTransfer ? length / 2 : length;
  size_t first = 0;
  for (size_t i = 0, total = 0; i < count; ++i) {
    if (total + parts[i].iov_len > left) {
      parts[i].iov_len = left - total;
      count = i + 1;
      break;
    }
    total += parts[i].iov_len;
  }
  while (left > 0) {
    ssize_t n = ::pwritev(fd, parts + first, static_cast<int>(count - first), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    auto done = static_cast<size_t>(n);
    offset += done;
    left -= done;
    // Steps over what went out, partly written pieces included.
    while (done > 0 && first < count) {
      if (done >= parts[first].iov_len) {
        done -= parts[first].iov_len;
        ++first;
      } else {
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
        parts[first].iov_len -= done;
        done = 0;
      }
    }
  }
  return shortTransfer ? EIO : 0;
}

int truncateTo(int fd, uint64_t length) {
  if (int verdict = seamVerdict(os::seam::Op::setEnd); verdict != 0) {
    return verdict > 0 ? verdict : EIO;
  }
  while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int syncFile(int fd) {
  if (int verdict = seamVerdict(os::seam::Op::sync); verdict != 0) {
    return verdict > 0 ? verdict : EIO;
  }
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Copies bytes [from, to) of `source` into a new file `target`, durably,
// a piece at a time.
int copyDurably(const std::string& source, uint64_t from, uint64_t to, const std::string& target) {
  if (int verdict = seamVerdict(os::seam::Op::open, true); verdict != 0) {
    return verdict > 0 ? verdict : EIO;
  }
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return error;
  }
  std::vector<char> piece(static_cast<size_t>(std::min<uint64_t>(kCopyPiece, to - from)));
  int error = 0;
  for (uint64_t at = from; error == 0 && at < to;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(piece.size(), to - at));
    ssize_t n = ::pread(in, piece.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    error = writePiecesAt(out, at - from, {ConstString(piece.data(), static_cast<size_t>(n))});
    at += static_cast<uint64_t>(n);
  }
  if (error == 0) error = syncFile(out);
  ::close(in);
  if (::close(out) != 0 && error == 0) error = errno;
  if (error == 0) error = os::syncParentDirectory(target);
  return error;
}

[[noreturn]] void rotationFailure() { throw DiskOrMemoryError(texts::oem(texts::kLogRotate)); }

}  // namespace

Logger::Logger(std::string logDirectory, Parser& parser)
    : logDir_(std::move(logDirectory)), currentLog_(logDir_ + kCurrentLog), parser_(parser) {
  // Nothing runs unlogged: a log directory that takes no file stops the start.
  const std::string test = logDir_ + kTestFile;
  int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    printConsole(texts::console::kLogDirectoryUnusable, {logDir_});
    throw StartupError("");
  }
  ::close(fd);
  ::unlink(test.c_str());
  parser_.attachCommitLog(this);
  // A next.log still here belongs to a replayed commit that never reached
  // its commit point (one that did was finished by the start-up recovery).
  ::unlink((logDir_ + kNextLog).c_str());
  ::unlink((logDir_ + kNextTemporary).c_str());
  replay();
}

Logger::~Logger() { closeCurrent(); }

void Logger::closeCurrent() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Logger::openCurrent(uint64_t end) {
  closeCurrent();
  lastInLog_ = false;
  fd_ = ::open(currentLog_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || truncateTo(fd_, end) != 0) {
    // Requests cannot be logged, so none is executed until a commit manages
    // to start a new log.
    closeCurrent();
    broken_ = true;
    return;
  }
  // The records are handed to the system, not synced: this sync promises
  // nothing more, so its failure is not one.
  static_cast<void>(os::syncParentDirectory(currentLog_));
  end_ = end;
  broken_ = false;
}

bool Logger::write(const RequestOrigin& origin, RequestKind kind, ConstString statement) {
  if (broken_ || fd_ < 0) return false;
  // A users change keeps nothing of its text: users.txt holds the result.
  const bool users = kind == RequestKind::usersChange;
  const LogRecordPieces record =
      encodeLogRecord(users ? LogRecordKind::usersReplaced : LogRecordKind::statement, origin,
                      users ? ConstString() : statement);
  int error;
  if (!crashPointArmed(kHalfWritten)) {
    error = writePiecesAt(fd_, end_, {record.head, record.statement, record.tail});
  } else {
    // The crash tests stop the process between two writes, half-way
    // through the statement, to leave a record cut short.
    const ConstString first = record.statement.substr(0, record.statement.size() / 2);
    const ConstString second = record.statement.substr(first.size());
    error = writePiecesAt(fd_, end_, {record.head, first});
    if (error == 0) {
      crashPoint(kHalfWritten);
      error = writePiecesAt(fd_, end_ + record.head.size() + first.size(), {second, record.tail});
    }
  }
  if (error != 0) {
    if (truncateTo(fd_, end_) != 0) broken_ = true;
    return false;
  }
  lastStart_ = end_;
  lastInLog_ = true;
  end_ += record.size();
  return true;
}

void Logger::withdrawLast() {
  if (!lastInLog_ || fd_ < 0) return;
  lastInLog_ = false;
  if (truncateTo(fd_, lastStart_) != 0) {
    // The record stays; if its cause persists, the replay stops on it.
    broken_ = true;
    return;
  }
  end_ = lastStart_;
}

// ---- Rotation ----------------------------------------------------------------

std::string Logger::datedName(const std::tm& local) {
  char text[96];  // room for any int the fields may hold
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string Logger::nextLogName(const std::string& dated, const std::string& newest) {
  if (newest.empty() || dated.substr(0, kStemLength) > newest.substr(0, kStemLength)) return dated;
  unsigned long suffix = 0;
  if (newest[kStemLength] == '_')
    suffix = std::stoul(newest.substr(kStemLength + 1, kSuffixLength));
  char text[32];
  std::snprintf(text, sizeof text, "_%06lu.log", suffix + 1);
  return newest.substr(0, kStemLength) + text;
}

std::string Logger::newestLogName() const {
  std::string newest;
  DIR* folder = ::opendir(logDir_.c_str());
  if (folder == nullptr) return newest;
  while (const dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (isDatedLogName(name) && name > newest) newest = std::move(name);
  }
  ::closedir(folder);
  return newest;
}

std::string Logger::chooseRotationName() {
  if (end_ == 0 && !replaying_) return std::string();
  if (!newestKnown_) {
    newest_ = newestLogName();
    newestKnown_ = true;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string name = nextLogName(datedName(local), newest_);
  // A stray file of that name (not one of ours) is stepped over.
  while (exists(logDir_ + name)) name = nextLogName(name, name);
  newest_ = name;
  if (replaying_) prepareNextLog();
  return name;
}

void Logger::prepareNextLog() {
  const std::string temporary = logDir_ + kNextTemporary;
  if (copyDurably(currentLog_, replayRecordEnd_, replayEnd_, temporary) != 0) rotationFailure();
  if (os::renameFile(temporary, logDir_ + kNextLog) != 0) rotationFailure();
}

void Logger::rotateAt(const std::string& name) {
  if (name.empty()) return;
  closeCurrent();
  lastInLog_ = false;
  broken_ = true;  // until a new current.log is open
  const std::string dated = logDir_ + name;
  if (os::renameFile(currentLog_, dated) != 0) rotationFailure();
  crashPoint("log.renamed");
  if (replaying_) {
    // The dated file keeps the records up to the commit; the later ones
    // move on in next.log, which becomes current.log.
    if (::truncate(dated.c_str(), static_cast<off_t>(replayRecordEnd_)) != 0) {
      // Only the history file keeps a few records too many.
    }
    if (os::renameFile(logDir_ + kNextLog, currentLog_) != 0) rotationFailure();
    struct stat st;
    if (::stat(currentLog_.c_str(), &st) != 0) rotationFailure();
    openCurrent(static_cast<uint64_t>(st.st_size));
    replayRotated_ = true;
  } else {
    openCurrent(0);
  }
  if (broken_) rotationFailure();
}

void Logger::rotate() {
  if (end_ == 0) return;
  rotateAt(chooseRotationName());
}

void Logger::close() {
  rotate();
  closeCurrent();
  // Empty by now: one left behind replays nothing.
  static_cast<void>(os::removeFile(currentLog_));
}

void Logger::setRetention(const LogRetentionLimits& limits, std::string dataDirectory) {
  retention_ = limits;
  dataDir_ = std::move(dataDirectory);
  applyRetention();
}

void Logger::applyRetention() {
  if (!retention_.any()) return;
  try {
    static_cast<void>(removeLogsOutsideLimits(logDir_, dataDir_, retention_, std::time(nullptr)));
  } catch (const std::exception&) {
    // Out of memory for the listing: the logs stay until the next commit.
  }
}

void Logger::finishRotation(const std::string& logDirectory, const std::string& logName) {
  const std::string current = logDirectory + kCurrentLog;
  const std::string next = logDirectory + kNextLog;
  if (exists(current) && !exists(logDirectory + logName)) {
    if (os::renameFile(current, logDirectory + logName) != 0) rotationFailure();
  }
  if (exists(next)) {
    if (exists(current)) {
      // current.log is already the continuation: next.log was renamed.
      static_cast<void>(os::removeFile(next));  // deleted again at the next start
    } else if (os::renameFile(next, current) != 0) {
      rotationFailure();
    }
  }
}

// ---- Replay ------------------------------------------------------------------

void Logger::stopStart(std::string_view format, long long recordNumber, long long offset) {
  printConsole(format, {recordNumber, offset});
  closeCurrent();
  throw StartupError("");
}

void Logger::replay() {
  int fd = ::open(currentLog_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openCurrent(0);
    return;
  }
  struct stat st;
  const uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  printConsole(texts::console::kReplayStart);

  // First every record's framing and checksum, before anything runs: a
  // damaged log stops the start with nothing done.
  LogReader check(fd, size);
  LogRecord record;
  long long count = 0;
  LogReader::Result result;
  while ((result = check.next(record)) == LogReader::Result::record) ++count;
  ::close(fd);
  if (result == LogReader::Result::damaged) {
    stopStart(texts::console::kReplayDamaged, count + 1, static_cast<long long>(check.offset()));
  }
  const uint64_t wholeEnd = check.offset();
  if (wholeEnd < size) {
    // A crash in the middle of writing the last record: its request never
    // ran, so it is dropped.
    printConsole(texts::console::kReplayTornRecord, {static_cast<long long>(size - wholeEnd)});
  }
  openCurrent(wholeEnd);
  replayRecords(wholeEnd);
  printConsole(texts::console::kReplayEnd);
}

void Logger::replayRecords(uint64_t wholeEnd) {
  replaying_ = true;
  replayEnd_ = wholeEnd;
  int fd = ::open(currentLog_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) rotationFailure();
  auto reader = std::make_unique<LogReader>(fd, replayEnd_);
  LogRecord record;
  long long number = 0;  // of the record in current.log as it is now
  uint64_t recordStart = 0;
  while (reader->next(record) == LogReader::Result::record) {
    ++number;
    replayRecordEnd_ = reader->offset();
    StringBuffer answer;
    int completionCode = completion_none;
    try {
      switch (record.kind) {
        case LogRecordKind::legacy:
          parser_.replayLegacy(record.text, answer, completionCode);
          break;
        case LogRecordKind::statement:
          parser_.replay(record.origin, record.text, answer, completionCode);
          break;
        case LogRecordKind::usersReplaced: break;  // users.txt was replaced then
      }
    } catch (const PositionedError&) {
      // Refused again, as it was when it ran.
    } catch (const DiskOrMemoryError&) {
      // A replayed commit that could not move the log: the error state.
    }
    printConsole(texts::console::kReplayRecord);
    if (parser_.inErrorState()) {
      ::close(fd);
      replaying_ = false;
      stopStart(texts::console::kReplayFailed, number, static_cast<long long>(recordStart));
    }
    recordStart = replayRecordEnd_;
    if (replayRotated_) {
      // A replayed commit moved the records before it aside: the rest goes
      // on from the start of the new current.log.
      replayRotated_ = false;
      ::close(fd);
      replayEnd_ = end_;
      fd = ::open(currentLog_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) rotationFailure();
      reader = std::make_unique<LogReader>(fd, replayEnd_);
      number = 0;
      recordStart = 0;
    }
  }
  ::close(fd);
  replaying_ = false;
}
