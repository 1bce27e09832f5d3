// BufferedFile: appends through the sequential block, random reads and
// overwrites through the random-access block, whole aligned blocks on disk.
#include "storage/buffered_file.h"

#include <algorithm>
#include <cstring>

#include "base/codepage.h"
#include "base/texts.h"
#include "storage/block_cache.h"
#include "storage/os_fault_seam.h"
#include "storage/read_ahead.h"

namespace {

namespace t = texts::storage;

// Appending past a multiple of this cuts the file after the block written, so
// that a tail abandoned by setSequentialPosition does not outlive new data.
constexpr uint64_t kTrimInterval = 16 * 1024 * 1024;
constexpr uint8_t kFlushPadding = 0xDD;

}  // namespace

std::string BufferedFileError::cp1251() const { return codepage::utf8ToCp1251(text_); }

BufferedFile::BufferedFile(const std::string& fileName, bool create)
    : cache_identity(block_cache::newFileIdentity()) {
  int error = h.open(fileName, create ? os::OpenMode::create : os::OpenMode::existing);
  if (error != 0) throw BufferedFileError(create ? t::kCreateFailed : t::kOpenFailed, error);
  if (!create) {
    uint64_t size = 0;
    error = h.size(size);
    if (error != 0) {
      static_cast<void>(h.close());
      throw BufferedFileError(t::kSizeFailed, error);
    }
    if (size % buffer_size != 0) {
      static_cast<void>(h.close());
      throw BufferedFileError(t::kSizeNotMultiple);
    }
    sequential_buffer_pos = size;
  }
  // Four blocks of memory hold three aligned ones: the first aligned address
  // above the start, and the two blocks after it.
  raw_memory = os::allocateAligned(4 * size_t{buffer_size}, alignof(std::max_align_t));
  if (raw_memory == nullptr) {
    static_cast<void>(h.close());
    throw std::bad_alloc();
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(raw_memory);
  uintptr_t aligned = start + buffer_size - (start & (buffer_size - 1));
  sequential_buffer = reinterpret_cast<uint8_t*>(aligned);
  random_access_buffer = sequential_buffer + buffer_size;
  spare_sequential_buffer = random_access_buffer + buffer_size;
  ahead = std::make_shared<read_ahead_file>(h.descriptor(), cache_identity);
  publishSettledEnd();
}

void BufferedFile::publishSettledEnd() {
  uint64_t blocks = sequential_buffer_pos / buffer_size;
  if (h.writeInFlight()) --blocks;  // the block below is still on its way
  ahead->setSettledEnd(blocks);
}

BufferedFile::~BufferedFile() {
  if (!h.isOpen()) return;
  try {
    close();
  } catch (...) {
    // The owner that needs to know calls close() itself.
  }
}

void BufferedFile::releaseResources() {
  size_t ignored = 0;
  // The background write must not outlive its buffer; its outcome was
  // reported, or no longer matters.
  static_cast<void>(h.finishWrite(ignored));
  // No background read of this opening may start or be under way once the
  // descriptor closes, nor insert after its entries are dropped.
  if (ahead) ahead->close();
  block_cache::shared().eraseFile(cache_identity);
  if (raw_memory != nullptr) {
    os::freeAligned(raw_memory);
    raw_memory = nullptr;
    sequential_buffer = nullptr;
    random_access_buffer = nullptr;
    spare_sequential_buffer = nullptr;
  }
}

void BufferedFile::positionAt(uint64_t offset) {
  STORAGE_INVARIANT(offset % buffer_size == 0);
  if (int error = h.seek(offset); error != 0) throw BufferedFileError(t::kSeekFailed, error);
}

void BufferedFile::writeBlock(uint64_t offset, const uint8_t* block) {
  positionAt(offset);
  block_cache::shared().erase(cache_identity, offset / buffer_size);
  size_t done = 0;
  if (int error = h.write(h.position(), block, buffer_size, done); error != 0) {
    dropPartialBlock();
    throw BufferedFileError(t::kWriteFailed, error);
  }
  if (done != buffer_size) {
    dropPartialBlock();
    throw BufferedFileError(t::kWriteShort);
  }
}

// A block written at the end of the file that failed part of the way (a disk
// that filled up in the middle of it) leaves the file ending inside a block,
// and such a file never opens again. The piece is new data beyond everything
// committed, so the file is cut back to its whole blocks. The file is failing
// already: a cut that fails too is left at that.
void BufferedFile::dropPartialBlock() {
  // A failing file reads nothing more ahead.
  ahead->close();
  uint64_t size = 0;
  if (h.size(size) == 0 && size % buffer_size != 0) {
    static_cast<void>(h.setEnd(size - size % buffer_size));
  }
  block_cache::shared().eraseFrom(cache_identity, size / buffer_size);
}

void BufferedFile::readBlock(uint64_t offset, uint8_t* block, std::string_view readFailedText) {
  positionAt(offset);
  size_t done = 0;
  if (int error = h.read(h.position(), block, buffer_size, done); error != 0) {
    throw BufferedFileError(readFailedText, error);
  }
  if (done != buffer_size) throw BufferedFileError(t::kReadShort);
}

// Waits for the sequential block being written in the background.
void BufferedFile::awaitSequentialWrite() {
  if (!h.writeInFlight()) return;
  size_t done = 0;
  if (int error = h.finishWrite(done); error != 0) {
    dropPartialBlock();
    throw BufferedFileError(t::kWriteFailed, error);
  }
  if (done != buffer_size) {
    dropPartialBlock();
    throw BufferedFileError(t::kWriteShort);
  }
  publishSettledEnd();
}

// Hands the full sequential block to the background writer and goes on in
// the other buffer; the 16 MiB trim waits for the write, as it must follow it.
void BufferedFile::writeSequentialBlock() {
  awaitSequentialWrite();
  positionAt(sequential_buffer_pos);
  block_cache::shared().erase(cache_identity, sequential_buffer_pos / buffer_size);
  if (int error = h.startWrite(h.position(), sequential_buffer, buffer_size); error != 0) {
    throw BufferedFileError(t::kWriteFailed, error);
  }
  std::swap(sequential_buffer, spare_sequential_buffer);
  if (sequential_buffer_pos % kTrimInterval == 0) {
    awaitSequentialWrite();
    if (int error = h.setEnd(sequential_buffer_pos + buffer_size); error != 0) {
      throw BufferedFileError(t::kSetEndFailed, error);
    }
  }
  sequential_buffer_ptr = 0;
  sequential_buffer_pos += buffer_size;
  if (random_access_buffer_pos == sequential_buffer_pos) {
    random_access_buffer_pos = kNoBlock;
    random_access_buffer_to_save = false;
    ahead->setBusyBlock(read_ahead_file::kNoBlock);
  }
  publishSettledEnd();
}

void BufferedFile::saveRandomAccessBlock() {
  if (random_access_buffer_pos == kNoBlock || !random_access_buffer_to_save) return;
  writeBlock(random_access_buffer_pos, random_access_buffer);
  random_access_buffer_to_save = false;
  block_cache::shared().insert(cache_identity, random_access_buffer_pos / buffer_size,
                               random_access_buffer);
  // The disk holds the block now: it may be read ahead again.
  ahead->setBusyBlock(read_ahead_file::kNoBlock);
}

// Makes `block` the random-access block, writing back the one held; `read`
// fetches its content from disk (a whole-block overwrite does not need it).
void BufferedFile::loadRandomAccessBlock(uint64_t block, bool read) {
  saveRandomAccessBlock();
  random_access_buffer_pos = kNoBlock;
  if (read) readBlock(block, random_access_buffer, t::kReadFailed);
  random_access_buffer_pos = block;
  random_access_buffer_to_save = false;
  if (read) block_cache::shared().insert(cache_identity, block / buffer_size, random_access_buffer);
}

void BufferedFile::readPiece(uint64_t block, size_t inBlock, uint8_t* destination, size_t length) {
  if (block_cache::shared().read(cache_identity, block / buffer_size, inBlock, destination,
                                 length)) {
    return;
  }
  loadRandomAccessBlock(block, true);
  std::memcpy(destination, random_access_buffer + inBlock, length);
}

void BufferedFile::append(uint64_t& offset, const void* data, size_t length) {
  STORAGE_INVARIANT(offset == logicalEnd());
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (length > 0) {
    size_t piece = std::min<size_t>(length, buffer_size - sequential_buffer_ptr);
    std::memcpy(sequential_buffer + sequential_buffer_ptr, from, piece);
    sequential_buffer_ptr += static_cast<uint32_t>(piece);
    from += piece;
    length -= piece;
    if (sequential_buffer_ptr == buffer_size) writeSequentialBlock();
  }
  offset = logicalEnd();
}

template <bool kWrite>
void BufferedFile::transfer(uint64_t position, uint8_t* memory, size_t length) {
  awaitSequentialWrite();
  uint64_t end = logicalEnd();
  if (length > end || position > end - length) {
    throw BufferedFileError(kWrite ? t::kWriteBeyondEnd : t::kReadBeyondEnd);
  }
  while (length > 0) {
    uint64_t block = position - position % buffer_size;
    size_t inBlock = static_cast<size_t>(position - block);
    size_t piece = std::min<size_t>(length, buffer_size - inBlock);
    if (!kWrite && block != sequential_buffer_pos && block != random_access_buffer_pos) {
      readPiece(block, inBlock, memory, piece);
    } else {
      uint8_t* cached;
      if (block == sequential_buffer_pos) {
        cached = sequential_buffer;
      } else {
        if (block != random_access_buffer_pos) {
          loadRandomAccessBlock(block, !(kWrite && piece == buffer_size));
        }
        cached = random_access_buffer;
        if (kWrite) {
          // The disk copy is stale from now on, for the reader ahead too
          // (told first, so that it inserts no copy after the erase); the
          // block is cached again once it has been written back.
          if (!random_access_buffer_to_save) ahead->setBusyBlock(block / buffer_size);
          block_cache::shared().erase(cache_identity, block / buffer_size);
          random_access_buffer_to_save = true;
        }
      }
      if (kWrite) {
        std::memcpy(cached + inBlock, memory, piece);
      } else {
        std::memcpy(memory, cached + inBlock, piece);
      }
    }
    position += piece;
    memory += piece;
    length -= piece;
  }
}

void BufferedFile::readAt(uint64_t position, void* destination, size_t length) {
  transfer<false>(position, static_cast<uint8_t*>(destination), length);
}

void BufferedFile::writeAt(uint64_t position, const void* source, size_t length) {
  transfer<true>(position, static_cast<uint8_t*>(const_cast<void*>(source)), length);
}

void BufferedFile::setSequentialPosition(uint64_t position) {
  awaitSequentialWrite();
  if (sequential_buffer_ptr != 0) throw BufferedFileError(t::kPositionAfterWrite);
  if (position > sequential_buffer_pos) throw BufferedFileError(t::kPositionBeyondSize);
  if (position == sequential_buffer_pos) return;
  // A changed random-access block is written first, so that the block read
  // below is current and nothing waiting to be saved is lost.
  saveRandomAccessBlock();
  uint64_t block = position - position % buffer_size;
  // Blocks from the new sequential block on will be written again; the cache
  // only ever holds blocks below the sequential block, so this covers all.
  // The reader ahead stops below them first.
  ahead->setSettledEnd(block / buffer_size);
  block_cache::shared().eraseFrom(cache_identity, block / buffer_size);
  sequential_buffer_pos = block;
  sequential_buffer_ptr = static_cast<uint32_t>(position - block);
  if (sequential_buffer_ptr > 0) {
    readBlock(block, sequential_buffer, t::kReadSequentialFailed);
  }
  if (random_access_buffer_pos >= sequential_buffer_pos && random_access_buffer_pos != kNoBlock) {
    random_access_buffer_pos = kNoBlock;
    random_access_buffer_to_save = false;
    ahead->setBusyBlock(read_ahead_file::kNoBlock);
  }
}

void BufferedFile::readAhead(uint64_t position, uint64_t length) {
  if (length == 0 || !h.isOpen()) return;
  read_ahead& reader = read_ahead::shared();
  block_cache& cache = block_cache::shared();
  uint64_t settled = sequential_buffer_pos - (h.writeInFlight() ? buffer_size : 0);
  for (uint64_t block = position - position % buffer_size; block < position + length;
       block += buffer_size) {
    if (block >= settled) return;
    if (block == random_access_buffer_pos && random_access_buffer_to_save) continue;
    if (cache.contains(cache_identity, block / buffer_size)) continue;
    if (!reader.fetchBlock(ahead, block / buffer_size)) return;
  }
}

void BufferedFile::readAheadRecord(uint64_t entryAt, uint64_t lengthAt) {
  if (!h.isOpen()) return;
  static_cast<void>(read_ahead::shared().fetchRecord(ahead, entryAt, lengthAt));
}

void BufferedFile::flush() {
  // The padded block is written as a whole one, then the logical state is put
  // back: later appends continue in memory and overwrite the padding.
  struct KeepLogicalEnd {
    BufferedFile& file;
    uint32_t ptr;
    uint64_t pos;
    ~KeepLogicalEnd() {
      file.sequential_buffer_ptr = ptr;
      file.sequential_buffer_pos = pos;
    }
  } keep{*this, sequential_buffer_ptr, sequential_buffer_pos};
  awaitSequentialWrite();
  if (sequential_buffer_ptr > 0) {
    std::memset(sequential_buffer + sequential_buffer_ptr, kFlushPadding,
                buffer_size - sequential_buffer_ptr);
    writeBlock(sequential_buffer_pos, sequential_buffer);
    sequential_buffer_pos += buffer_size;
  }
  positionAt(sequential_buffer_pos);
  if (int error = h.setEnd(sequential_buffer_pos); error != 0) {
    throw BufferedFileError(t::kSetEndFailed, error);
  }
  saveRandomAccessBlock();
  random_access_buffer_pos = kNoBlock;
  if (int error = h.sync(); error != 0) throw BufferedFileError(t::kSyncFailed, error);
}

void BufferedFile::close() {
  if (!h.isOpen()) return;
  try {
    flush();
  } catch (...) {
    releaseResources();
    static_cast<void>(h.close());
    throw;
  }
  releaseResources();
  if (int error = h.close(); error != 0) throw BufferedFileError(t::kCloseFailed, error);
}
