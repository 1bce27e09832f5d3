// The operating-system file layer of the storage engine: the one place that
// opens, locks, reads, writes, sizes, truncates, syncs, renames and deletes
// files. Data files are opened exclusively (a second open of the same file
// fails) and, where the filesystem allows it, with O_DIRECT so that whole
// 64 KiB blocks go to the disk without the page cache; a filesystem that
// refuses O_DIRECT (tmpfs) gets plain I/O. Every call passes through the fault
// seam (os_fault_seam.h), so tests can make any of them fail or stop the
// machine at any point.
//
// Functions return 0 or an errno value; nothing here throws, except the
// seam's simulated crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>

namespace os {

// Unit of every transfer of a data file: offsets, lengths and buffer
// addresses are multiples of it.
inline constexpr size_t kBlockSize = 65536;

enum class OpenMode {
  existing,  // the file must exist
  create,    // created, or truncated to zero length when it exists; either
             // way readable and writable by its owner only (0600)
};

class File {
 public:
  File() = default;
  ~File();  // closes an open file, ignoring errors
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens `path` for reading and writing, locked exclusively (flock, not
  // waiting: EWOULDBLOCK when another descriptor holds it), with O_DIRECT
  // when the filesystem accepts it. On failure nothing stays open.
  [[nodiscard]] int open(const std::string& path, OpenMode mode);
  bool isOpen() const { return fd_ >= 0; }
  bool isDirect() const { return direct_; }
  // The descriptor, for readUntracked (-1 when closed).
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // Transfers `length` bytes at `offset`; both are multiples of kBlockSize
  // and `buffer` is kBlockSize-aligned. `done` receives the bytes moved; a
  // read that meets the end of the file returns 0 with `done` < `length`.
  [[nodiscard]] int read(uint64_t offset, void* buffer, size_t length, size_t& done);
  [[nodiscard]] int write(uint64_t offset, const void* buffer, size_t length, size_t& done);

  // A write that proceeds in the background while the caller goes on (one
  // background writer serves the process). The call is decided and recorded
  // by the fault seam now, in the caller's order; the transfer itself runs
  // later. The buffer stays untouched by the caller until finishWrite. At
  // most one write is in flight per file; every other call of this file
  // must come after finishWrite.
  [[nodiscard]] int startWrite(uint64_t offset, const void* buffer, size_t length);
  // Waits for the write in flight: 0 or its errno, with `done` the bytes
  // moved. With none in flight: 0 and `done` = 0.
  [[nodiscard]] int finishWrite(size_t& done);
  bool writeInFlight() const { return inFlight_.valid(); }

  // The current position, used by transfers that continue where the last
  // one ended (the block functions). `seek` only sets it.
  [[nodiscard]] int seek(uint64_t offset);
  uint64_t position() const { return position_; }
  void setPosition(uint64_t offset) { position_ = offset; }

  [[nodiscard]] int size(uint64_t& bytes);
  [[nodiscard]] int setEnd(uint64_t length);
  // The file's data and size reach stable storage (fdatasync).
  [[nodiscard]] int sync();
  // Closes the file (the lock goes with it); the object is closed afterwards
  // even when an error is returned.
  [[nodiscard]] int close();

 private:
  struct Outcome {
    int error = 0;
    size_t done = 0;
  };
  void awaitInFlight();

  int fd_ = -1;
  bool direct_ = false;
  std::future<Outcome> inFlight_;
  uint64_t position_ = 0;
  std::string path_;
};

// A read as File::read makes it, but from any thread and past the fault seam:
// for reads that change nothing and whose failure is ignored (reading ahead).
// The caller keeps `fd` open until it returns.
[[nodiscard]] int readUntracked(int fd, uint64_t offset, void* buffer, size_t length, size_t& done);

// Makes the directory entries of `directory` durable (fsync of the directory).
[[nodiscard]] int syncDirectory(const std::string& directory);
// The same for the directory that holds `filePath`.
[[nodiscard]] int syncParentDirectory(const std::string& filePath);

// Creates or truncates `path` (owner-only, 0600), writes `bytes`, and makes
// the file and its directory entry durable. For small marker and text files
// (plain I/O).
[[nodiscard]] int writeFileDurably(const std::string& path, std::string_view bytes);
// Renames and deletes, each followed by a sync of the directory.
[[nodiscard]] int renameFile(const std::string& from, const std::string& to);
[[nodiscard]] int removeFile(const std::string& path);

// Memory aligned to `alignment` (a power of two); nullptr when exhausted.
void* allocateAligned(size_t size, size_t alignment);
void freeAligned(void* memory);

}  // namespace os
