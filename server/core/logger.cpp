// Request log: records, rotation at the commit point, replay at start-up.
#include "core/logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "core/console_printer.h"
#include "core/parser.h"
#include "core/texts.h"
#include "lang/errors.h"
#include "storage/crash_point.h"
#include "storage/disk_or_memory_error.h"
#include "storage/os_fault_seam.h"
#include "storage/os_file.h"

namespace {

constexpr const char* kCurrentLog = "current.log";
constexpr const char* kNextLog = "next.log";
constexpr const char* kNextTemporary = "next.tmp";
constexpr const char* kTestFile = "test";
constexpr int kNameTries = 3;

// The fault seam's verdict on one call (tests only); 0 when it is not armed.
int seamVerdict(os::seam::Op op) {
  if (!os::seam::detail::armed()) return 0;
  return os::seam::detail::enter(op);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Writes all of `bytes` at `offset`; 0 or an errno value.
int writeAt(int fd, uint64_t offset, const char* bytes, size_t length) {
  int verdict = seamVerdict(os::seam::Op::write);
  if (verdict > 0) return verdict;
  bool shortTransfer = verdict == os::seam::detail::kShortTransfer;
  if (shortTransfer) length /= 2;
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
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

void appendRecord(std::string& out, ConstString request) {
  const auto length = static_cast<uint32_t>(request.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(length >> shift));
  out.append(request);
}

[[noreturn]] void rotationFailure() { throw DiskOrMemoryError(texts::oem(texts::kLogRotate)); }

}  // namespace

Logger::Logger(std::string logDirectory, Parser& parser)
    : logDir_(std::move(logDirectory)), currentLog_(logDir_ + kCurrentLog), parser_(parser) {
  // Logging is on when a file can be created in the log directory.
  const std::string test = logDir_ + kTestFile;
  int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::close(fd);
  ::unlink(test.c_str());
  active_ = true;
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
  fd_ = ::open(currentLog_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0 || truncateTo(fd_, end) != 0) {
    // Requests cannot be logged, so none is executed until a commit manages
    // to start a new log.
    closeCurrent();
    broken_ = true;
    return;
  }
  os::syncParentDirectory(currentLog_);
  end_ = end;
  broken_ = false;
}

bool Logger::write(ConstString request) {
  if (!active_) return true;
  if (broken_ || fd_ < 0) return false;
  std::string record;
  record.reserve(request.size() + 4);
  appendRecord(record, request);
  // Two writes, so the crash tests can stop the process between them and
  // leave a record cut short.
  const size_t half = record.size() / 2;
  int error = writeAt(fd_, end_, record.data(), half);
  if (error == 0) {
    crashPoint("log.record-half-written");
    error = writeAt(fd_, end_ + half, record.data() + half, record.size() - half);
  }
  if (error != 0) {
    if (truncateTo(fd_, end_) != 0) broken_ = true;
    return false;
  }
  end_ += record.size();
  return true;
}

// ---- Rotation ----------------------------------------------------------------

std::string Logger::datedName(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.log", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string Logger::chooseRotationName() {
  if (!active_ || (end_ == 0 && !replaying_)) return std::string();
  std::string name;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string candidate = datedName(local);
    if (!exists(logDir_ + candidate)) {
      name = candidate;
      break;
    }
  }
  if (name.empty()) throw DiskOrMemoryError(texts::oem(texts::kLogName));
  if (replaying_) prepareNextLog();
  return name;
}

void Logger::prepareNextLog() {
  std::string rest;
  for (size_t i = replayIndex_ + 1; i < records_.size(); ++i) appendRecord(rest, records_[i]);
  const std::string temporary = logDir_ + kNextTemporary;
  if (os::writeFileDurably(temporary, rest) != 0) rotationFailure();
  if (os::renameFile(temporary, logDir_ + kNextLog) != 0) rotationFailure();
}

void Logger::rotateAt(const std::string& name) {
  if (name.empty()) return;
  closeCurrent();
  broken_ = true;  // until a new current.log is open
  const std::string dated = logDir_ + name;
  if (os::renameFile(currentLog_, dated) != 0) rotationFailure();
  crashPoint("log.renamed");
  if (replaying_) {
    // The dated file keeps the records up to the commit; the later ones
    // move on in next.log, which becomes current.log.
    uint64_t commitEnd = 0;
    for (size_t i = 0; i <= replayIndex_; ++i) commitEnd += 4 + records_[i].size();
    if (::truncate(dated.c_str(), static_cast<off_t>(commitEnd)) != 0) {
      // Only the history file keeps a few records too many.
    }
    if (os::renameFile(logDir_ + kNextLog, currentLog_) != 0) rotationFailure();
    struct stat st;
    if (::stat(currentLog_.c_str(), &st) != 0) rotationFailure();
    openCurrent(static_cast<uint64_t>(st.st_size));
  } else {
    openCurrent(0);
  }
  if (broken_) rotationFailure();
}

void Logger::rotate() {
  if (!active_ || end_ == 0) return;
  rotateAt(chooseRotationName());
}

void Logger::close() {
  if (!active_) return;
  rotate();
  closeCurrent();
  os::removeFile(currentLog_);
  active_ = false;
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
      os::removeFile(next);
    } else if (os::renameFile(next, current) != 0) {
      rotationFailure();
    }
  }
}

// ---- Replay ------------------------------------------------------------------

bool Logger::readRecords(std::vector<std::string>& records, uint64_t& wholeEnd, uint64_t& size) {
  int fd = ::open(currentLog_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  size = bytes.size();
  uint64_t position = 0;
  while (bytes.size() - position >= 4) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= uint32_t{static_cast<uint8_t>(bytes[position + i])} << (8 * i);
    }
    if (bytes.size() - position - 4 < length) break;
    records.emplace_back(bytes, position + 4, length);
    position += 4 + length;
  }
  wholeEnd = position;
  return true;
}

void Logger::replay() {
  uint64_t wholeEnd = 0;
  uint64_t size = 0;
  if (!readRecords(records_, wholeEnd, size)) {
    openCurrent(0);
    return;
  }
  printConsole(texts::console::kReplayStart);
  if (wholeEnd < size) {
    // A crash in the middle of writing the last record: its request never
    // ran, so it is dropped.
    printConsole(texts::console::kReplayTornRecord, {static_cast<long long>(size - wholeEnd)});
  }
  openCurrent(wholeEnd);

  replaying_ = true;
  for (replayIndex_ = 0; replayIndex_ < records_.size(); ++replayIndex_) {
    StringBuffer answer;
    int completionCode = completion_none;
    try {
      parser_.execute(records_[replayIndex_], answer, completionCode);
    } catch (const PositionedError&) {
    } catch (const std::exception&) {
    }
    printConsole(texts::console::kReplayRecord);
  }
  replaying_ = false;
  records_.clear();
  printConsole(texts::console::kReplayEnd);
}
