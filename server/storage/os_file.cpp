// The operating-system file layer: POSIX calls behind the small interface of
// os_file.h, each passing through the fault seam.
#include "storage/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/invariant.h"
#include "storage/os_fault_seam.h"

namespace os {
namespace {

// Asks the seam about one call; 0 when the seam is not armed.
int seamVerdict(seam::Op op, bool creates = false) {
  // When the seam is not armed, the layer skips its mutex and counting entirely.
  if (!seam::detail::armed()) return 0;
  return seam::detail::enter(op, creates);
}

// Tracking follows arming; the seam hooks check the seam's own tracking flag before they record
// anything.
bool tracking() { return seam::detail::armed(); }

// Data files hold the documents: readable and writable by their owner only,
// whatever the umask, and also when an older file of wider rights is
// created anew.
constexpr mode_t kDataFileMode = 0600;

// fchmod runs after open because the mode passed to open is narrowed by the umask and ignored for
// a file that already exists.
int ownerOnly(int fd) { return ::fchmod(fd, kDataFileMode) == 0 ? 0 : errno; }

int retryClose(int fd) {
  // close() must not be retried on EINTR on Linux: the descriptor is gone.
  return ::close(fd) == 0 ? 0 : errno;
}

// For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
std::string parentOf(const std::string& filePath) {
  size_t slash = filePath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return filePath.substr(0, slash);
}

// Writes all `length` bytes at `offset` unless the system fails; `done`
// receives the bytes moved.
int pwriteAll(int fd, const void* buffer, size_t length, uint64_t offset, size_t& done) {
  done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < length) {
    ssize_t n = ::pwrite(fd, in + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write ends the loop with 0 returned and `done` below `length`, which leaves the
    // short count to the caller.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Reads up to `length` bytes at `offset`, stopping early only at the end of
// the file; `done` receives the bytes moved.
int preadAll(int fd, void* buffer, size_t length, uint64_t offset, size_t& done) {
  done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < length) {
    ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

// The process's one background writer: performs the transfers handed over by
// File::startWrite, in the order they come. With O_DIRECT the caller thereby
// prepares the next block while the disk takes the last one.
class BackgroundWriter {
 public:
  // Built on first use and destroyed at program exit, when its destructor joins the thread.
  static BackgroundWriter& instance() {
    static BackgroundWriter writer;
    return writer;
  }

  template <class Result>
  std::future<Result> submit(int fd, uint64_t offset, const void* buffer, size_t length) {
    // packaged_task is move-only, so a shared_ptr holds it to fit the copyable std::function of
    // the queue. The lambda copies only the buffer pointer, so the buffer must live until the job
    // has run.
    auto job = std::make_shared<std::packaged_task<Result()>>([=] {
      Result result;
      result.error = pwriteAll(fd, buffer, length, offset, result.done);
      return result;
    });
    std::future<Result> outcome = job->get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back([job] { (*job)(); });
    }
    wake_.notify_one();
    return outcome;
  }

 private:
  BackgroundWriter() : thread_([this] { run(); }) {}
  ~BackgroundWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // The wait returns with an empty queue only once stop_ is set, so jobs queued before
      // shutdown all run first.
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs without the lock, so callers can keep queueing during a long transfer.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

// get() consumes the outcome and drops its error; this is used where no caller can receive it.
void File::awaitInFlight() {
  if (inFlight_.valid()) inFlight_.get();
}

// Waiting first keeps the background pwrite from running against a closed or reused descriptor.
File::~File() {
  awaitInFlight();
  if (fd_ >= 0) retryClose(fd_);
}

// The moved-from object is left with fd -1 and an invalid future, so its destructor neither closes
// nor waits.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      direct_(other.direct_),
      inFlight_(std::move(other.inFlight_)),
      position_(other.position_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // This object's own pending write finishes before its descriptor is closed and replaced.
    awaitInFlight();
    if (fd_ >= 0) retryClose(fd_);
    fd_ = std::exchange(other.fd_, -1);
    direct_ = other.direct_;
    inFlight_ = std::move(other.inFlight_);
    position_ = other.position_;
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::open(const std::string& path, OpenMode mode) {
  // Reopening first closes the previous file and ignores that close's error.
  if (fd_ >= 0) static_cast<void>(close());
  bool creates = mode == OpenMode::create;
  if (int verdict = seamVerdict(seam::Op::open, creates); verdict != 0) {
    // A half-transfer verdict has no meaning for open, so it becomes EIO; the calls below do the
    // same.
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  // The file is truncated only once it is locked, so that opening a file
  // another process holds never destroys it.
  int flags = O_RDWR | O_CLOEXEC | (creates ? O_CREAT : 0);
  bool direct = true;
  int fd = -1;
  // Setting errno to EINVAL sends the refused case down the same fallback a real refusal takes.
  if (tracking() && seam::detail::directIoRefused()) {
    errno = EINVAL;
  } else {
    fd = ::open(path.c_str(), flags | O_DIRECT, kDataFileMode);
  }
  // Only EINVAL leads to the plain retry; any other error of the O_DIRECT open is returned.
  if (fd < 0 && errno == EINVAL) {
    direct = false;
    fd = ::open(path.c_str(), flags, kDataFileMode);
  }
  if (fd < 0) return errno;
  // LOCK_NB makes a held lock fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    retryClose(fd);
    return error;
  }
  if (creates) {
    // Noted before truncating, so the seam saves the content that is about to be lost.
    if (tracking()) seam::detail::noteSetEnd(path, 0);
    // ownerOnly also narrows the rights of a file that already existed; an open of an existing
    // file leaves its rights unchanged.
    int error = ::ftruncate(fd, 0) == 0 ? ownerOnly(fd) : errno;
    if (error != 0) {
      retryClose(fd);
      return error;
    }
  }
  fd_ = fd;
  direct_ = direct;
  position_ = 0;
  path_ = path;
  return 0;
}

int File::read(uint64_t offset, void* buffer, size_t length, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  int verdict = seamVerdict(seam::Op::read);
  if (verdict > 0) return verdict;
  // For example, a 131072-byte read moves 65536 bytes and returns 0, as a short read would.
  if (verdict == seam::detail::kShortTransfer) length /= 2;
  return preadAll(fd_, buffer, length, offset, done);
}

int readUntracked(int fd, uint64_t offset, void* buffer, size_t length, size_t& done) {
  done = 0;
  if (fd < 0) return EBADF;
  return preadAll(fd, buffer, length, offset, done);
}

int File::write(uint64_t offset, const void* buffer, size_t length, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  int verdict = seamVerdict(seam::Op::write);
  if (verdict > 0) return verdict;
  if (verdict == seam::detail::kShortTransfer) length /= 2;
  // The note uses the halved length, so only the range actually written is saved for a power loss.
  if (tracking()) seam::detail::noteWrite(path_, offset, length);
  return pwriteAll(fd_, buffer, length, offset, done);
}

int File::startWrite(uint64_t offset, const void* buffer, size_t length) {
  if (fd_ < 0) return EBADF;
  STORAGE_INVARIANT(!inFlight_.valid());
  int verdict = seamVerdict(seam::Op::write);
  if (verdict > 0) return verdict;
  if (verdict == seam::detail::kShortTransfer) length /= 2;
  // The seam verdict and the note happen here on the caller's thread, so crash counting and saved
  // blocks follow the caller's order even though the transfer runs later.
  if (tracking()) seam::detail::noteWrite(path_, offset, length);
  inFlight_ = BackgroundWriter::instance().submit<Outcome>(fd_, offset, buffer, length);
  return 0;
}

int File::finishWrite(size_t& done) {
  done = 0;
  if (!inFlight_.valid()) return 0;
  // get() leaves the future invalid, so writeInFlight turns false and a new startWrite is allowed.
  Outcome outcome = inFlight_.get();
  done = outcome.done;
  return outcome.error;
}

int File::seek(uint64_t offset) {
  if (fd_ < 0) return EBADF;
  if (int verdict = seamVerdict(seam::Op::seek); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  // Only the stored position changes, because transfers pass explicit offsets to pread and pwrite.
  position_ = offset;
  return 0;
}

int File::size(uint64_t& bytes) {
  if (fd_ < 0) return EBADF;
  if (int verdict = seamVerdict(seam::Op::size); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) return errno;
  bytes = static_cast<uint64_t>(st.st_size);
  return 0;
}

int File::setEnd(uint64_t length) {
  if (fd_ < 0) return EBADF;
  if (int verdict = seamVerdict(seam::Op::setEnd); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  if (tracking()) seam::detail::noteSetEnd(path_, length);
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int File::sync() {
  if (fd_ < 0) return EBADF;
  if (int verdict = seamVerdict(seam::Op::sync); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  // The disk sync is skipped only while the seam is armed with simulated syncs.
  bool real = !tracking() || !seam::detail::syncsSimulated();
  if (real && ::fdatasync(fd_) != 0) return errno;
  // Reached only after a real or simulated sync succeeds, so after a failed sync the blocks can
  // still be taken back.
  if (tracking()) seam::detail::noteSync(path_);
  return 0;
}

int File::close() {
  // A write in flight finishes before the descriptor goes, and its error is dropped.
  awaitInFlight();
  if (fd_ < 0) return 0;
  int verdict = seamVerdict(seam::Op::close);
  // The descriptor is closed even when the seam asks for a failure, so the object is closed
  // afterwards in every case.
  int error = retryClose(fd_);
  fd_ = -1;
  // The seam's error is reported only when the real close succeeded; a half-transfer verdict is
  // ignored.
  if (error == 0 && verdict > 0) error = verdict;
  return error;
}

int syncDirectory(const std::string& directory) {
  // A directory sync counts as a sync call, so it can fail, or hit the crash point, just as a file
  // sync can.
  if (int verdict = seamVerdict(seam::Op::sync); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  if (tracking() && seam::detail::syncsSimulated()) return 0;
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  retryClose(fd);
  return error;
}

int syncParentDirectory(const std::string& filePath) { return syncDirectory(parentOf(filePath)); }

// Counted as a creating open. Unlike File::open, O_TRUNC truncates at open time and no lock is
// taken.
int writeFileDurably(const std::string& path, std::string_view bytes) {
  if (int verdict = seamVerdict(seam::Op::open, true); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kDataFileMode);
  if (fd < 0) return errno;
  int error = ownerOnly(fd);
  size_t done = 0;
  while (error == 0 && done < bytes.size()) {
    // Each system write is its own seam write call, so a short write leads to one more counted
    // call.
    int verdict = seamVerdict(seam::Op::write);
    if (verdict != 0) {
      error = verdict > 0 ? verdict : EIO;
      break;
    }
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // EINTR retries the same remainder; any other error ends the loop through the error check.
      if (errno != EINTR) error = errno;
      continue;
    }
    done += static_cast<size_t>(n);
  }
  if (error == 0) {
    int verdict = seamVerdict(seam::Op::sync);
    if (verdict != 0) {
      error = verdict > 0 ? verdict : EIO;
    } else if (!(tracking() && seam::detail::syncsSimulated()) && ::fsync(fd) != 0) {
      error = errno;
    }
  }
  // The close runs whatever happened before; its error counts only when nothing failed earlier.
  int closeError = retryClose(fd);
  if (error == 0) error = closeError;
  // The directory entry is synced only after the data sync and the close have succeeded.
  if (error == 0) error = syncParentDirectory(path);
  return error;
}

int renameFile(const std::string& from, const std::string& to) {
  if (int verdict = seamVerdict(seam::Op::rename); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  // Only the directory that holds `to` is synced.
  return syncParentDirectory(to);
}

int removeFile(const std::string& path) {
  if (int verdict = seamVerdict(seam::Op::remove); verdict != 0) {
    return verdict == seam::detail::kShortTransfer ? EIO : verdict;
  }
  if (::unlink(path.c_str()) != 0) return errno;
  return syncParentDirectory(path);
}

void* allocateAligned(size_t size, size_t alignment) {
  // Any seam verdict, kShortTransfer included, makes the allocation fail.
  if (seamVerdict(seam::Op::allocate) != 0) return nullptr;
  // posix_memalign needs an alignment that is a power of two and a multiple of sizeof(void*).
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* memory = nullptr;
  // A size of 0 is raised to 1, so a successful call yields a real pointer for freeAligned.
  if (::posix_memalign(&memory, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  return memory;
}

// Memory from posix_memalign is released with free.
void freeAligned(void* memory) { std::free(memory); }

}  // namespace os
