// BufferedFile: the file object of the document store. The file grows by
// appends at its logical end through a one-block sequential buffer and can be
// read and overwritten anywhere below that end through a one-block
// random-access buffer. Every transfer is a whole 64 KiB block at an aligned
// offset from aligned memory, so the file is opened without the page cache.
// The physical file is always a whole number of blocks; the bytes between
// the logical end and the end of the last block are padding.
//
// Whole blocks below the sequential block that are read from disk are kept in
// the server's block cache (storage/block_cache.h) under this opening's
// identity; every path that writes a block or may change it drops the
// block's entry first, and closing the file drops all of them.
//
// Blocks can also be read into the cache in the background ahead of need
// (readAhead, storage/read_ahead.h). The file tells its read_ahead_file which
// blocks are settled on disk (below the sequential block and any block still
// being written) and which random-access block differs from the disk, always
// before it drops the cache entry of a block it changes.
//
// A full sequential block is written in the background while appends go on
// in a second buffer; every other operation first waits for that write, so
// the file sees the same calls in the same order as with a synchronous write.
// A failure of the background write is thrown by the next operation.
//
// Failures are thrown as BufferedFileError; after one, the object's state is
// undefined and its owner stops using it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "storage/block_io.h"
#include "storage/os_file.h"

class read_ahead_file;

// A failed BufferedFile operation: one of the fixed texts of the storage
// section of base/texts.h (UTF-8 here; `cp1251` gives the engine's own code
// page) and the errno behind it, if any.
class BufferedFileError : public std::exception {
 public:
  explicit BufferedFileError(std::string_view text, int osError = 0)
      : text_(text), osError_(osError) {}
  std::string_view text() const { return text_; }
  std::string cp1251() const;
  int osError() const { return osError_; }
  const char* what() const noexcept override { return text_.data(); }

 private:
  std::string_view text_;  // a literal of base/texts.h
  int osError_;
};

class BufferedFile {
 public:
  // Opens `fileName` exclusively. With `create` the file is created or
  // truncated and the logical end is 0; without it the file must exist, its
  // size must be a whole number of blocks, and the logical end is its size.
  BufferedFile(const std::string& fileName, bool create);
  // Closes the file if `close` was not called; a failure is dropped here (an
  // owner that cares calls `close` itself).
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Appends `length` bytes at the logical end. `offset` must equal the
  // logical end on entry and holds the new logical end on return.
  void append(uint64_t& offset, const void* data, size_t length);
  // Copies `length` bytes at `position` (all below the logical end).
  void readAt(uint64_t position, void* destination, size_t length);
  // Overwrites `length` bytes at `position` (all below the logical end).
  void writeAt(uint64_t position, const void* source, size_t length);
  // Moves the logical end back to `position` (at most the file size), before
  // any append; later appends overwrite the abandoned tail.
  void setSequentialPosition(uint64_t position);
  // Puts everything on stable storage without changing the logical state:
  // the partly filled block is written padded with 0xDD, the file is cut
  // after the last block that holds data, the changed random-access block is
  // written back, and the file is synced.
  void flush();
  // flush, then release the memory and close the file. When the flush fails
  // the memory is released and the file closed before the failure is thrown.
  void close();

  // Asks for the blocks of [position, position + length) that are settled on
  // disk and not cached to be read into the block cache in the background;
  // stops when the reader has no room. Changes nothing the file answers.
  void readAhead(uint64_t position, uint64_t length);
  // Asks for the record whose entry (64-bit offset * 2 + flag, 32-bit length)
  // lies at these positions of a stored record table to be read ahead, once
  // the blocks of the entry are cached (read_ahead::fetchRecord).
  void readAheadRecord(uint64_t entryAt, uint64_t lengthAt);

  uint64_t logicalEnd() const { return sequential_buffer_pos + sequential_buffer_ptr; }
  bool isOpen() const { return h.isOpen(); }

 private:
  static constexpr uint64_t kNoBlock = ~uint64_t{0};

  void writeSequentialBlock();
  void awaitSequentialWrite();
  void saveRandomAccessBlock();
  void loadRandomAccessBlock(uint64_t block, bool read);
  void positionAt(uint64_t offset);
  void writeBlock(uint64_t offset, const uint8_t* block);
  // After a block write that failed or moved only part of the block.
  void dropPartialBlock();
  void readBlock(uint64_t offset, uint8_t* block, std::string_view readFailedText);
  void releaseResources();
  // Tells the reader ahead where the settled blocks end now.
  void publishSettledEnd();
  // Copies a piece of a block that is neither buffered nor being changed,
  // from the block cache or else through the random-access block.
  void readPiece(uint64_t block, size_t inBlock, uint8_t* destination, size_t length);
  template <bool kWrite>
  void transfer(uint64_t position, uint8_t* memory, size_t length);

  uint8_t* sequential_buffer = nullptr;
  uint8_t* random_access_buffer = nullptr;
  uint8_t* spare_sequential_buffer = nullptr;  // the block being written, or free
  uint32_t sequential_buffer_ptr = 0;
  uint64_t sequential_buffer_pos = 0;
  uint64_t random_access_buffer_pos = kNoBlock;
  bool random_access_buffer_to_save = false;
  os::File h;
  void* raw_memory = nullptr;
  uint64_t cache_identity;
  std::shared_ptr<read_ahead_file> ahead;  // shared with queued fetches
};
