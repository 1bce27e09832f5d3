// read_ahead: the queue of fetches, its threads, and the per-opening rules
// that decide whether a block read in the background may enter the cache.
#include "storage/read_ahead.h"

#include <new>

#include "storage/block_cache.h"
#include "storage/os_file.h"

namespace {
constexpr uint64_t kBlock = os::kBlockSize;
}  // namespace

// ---- read_ahead_file --------------------------------------------------------

void read_ahead_file::setSettledEnd(uint64_t blocks) {
  std::lock_guard lock(mutex_);
  if (blocks < settled_end_) ++generation_;
  settled_end_ = blocks;
}

void read_ahead_file::setBusyBlock(uint64_t block) {
  std::lock_guard lock(mutex_);
  if (block != kNoBlock) ++generation_;
  busy_block_ = block;
}

void read_ahead_file::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  idle_.wait(lock, [&] { return reading_ == 0; });
}

bool read_ahead_file::fetch(uint64_t block, uint8_t* buffer) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || block >= settled_end_ || block == busy_block_) return false;
    generation = generation_;
    ++reading_;
  }
  size_t done = 0;
  const int error = os::readUntracked(fd_, block * kBlock, buffer, kBlock, done);
  std::lock_guard lock(mutex_);
  --reading_;
  const bool keep = error == 0 && done == kBlock && !closed_ && generation == generation_;
  // Inserted under the lock: a change the lane announces from now on comes
  // after the insertion, and the lane drops the entry after announcing it.
  if (keep) block_cache::shared().insert(identity_, block, buffer);
  if (reading_ == 0) idle_.notify_all();
  return keep;
}

// ---- read_ahead -------------------------------------------------------------

read_ahead& read_ahead::shared() {
  static read_ahead reader;
  return reader;
}

read_ahead::~read_ahead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void read_ahead::setLimit(size_t blocks) {
  std::lock_guard lock(mutex_);
  limit_ = blocks;
}

size_t read_ahead::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

size_t read_ahead::room() const {
  std::lock_guard lock(mutex_);
  const size_t used = jobs_.size() + busy_;
  return limit_ > used ? limit_ - used : 0;
}

bool read_ahead::fetchBlock(const std::shared_ptr<read_ahead_file>& file, uint64_t block) {
  job j;
  j.file = file;
  j.block = block;
  return enqueue(std::move(j));
}

bool read_ahead::fetchRecord(const std::shared_ptr<read_ahead_file>& file, uint64_t entryAt,
                             uint64_t lengthAt) {
  job j;
  j.file = file;
  j.record = true;
  j.entryAt = entryAt;
  j.lengthAt = lengthAt;
  return enqueue(std::move(j));
}

bool read_ahead::enqueue(job j) {
  {
    std::lock_guard lock(mutex_);
    if (stop_ || jobs_.size() + busy_ >= limit_) return false;
    if (threads_.empty()) {
      // A process that cannot start threads just reads nothing ahead.
      try {
        for (int i = 0; i < thread_count; ++i) threads_.emplace_back([this] { run(); });
      } catch (const std::exception&) {
      }
      if (threads_.empty()) return false;
    }
    jobs_.push_back(std::move(j));
  }
  wake_.notify_one();
  return true;
}

void read_ahead::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void read_ahead::run() {
  struct aligned_free {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kBlock}); }
  };
  std::unique_ptr<uint8_t, aligned_free> buffer(
      static_cast<uint8_t*>(::operator new[](kBlock, std::align_val_t{kBlock}, std::nothrow)));
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    job j = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    if (buffer) perform(j, buffer.get());
    j.file.reset();
    lock.lock();
    --busy_;
    if (jobs_.empty() && busy_ == 0) idle_.notify_all();
  }
}

void read_ahead::perform(const job& j, uint8_t* buffer) {
  block_cache& cache = block_cache::shared();
  const uint64_t file = j.file->cacheIdentity();
  auto fetchMissing = [&](uint64_t block) {
    if (!cache.contains(file, block)) j.file->fetch(block, buffer);
  };
  if (!j.record) {
    fetchMissing(j.block);
    return;
  }
  // The entry comes from cached blocks only, which hold what the file holds;
  // a record table changed since then just makes the fetch useless.
  // Another thread may still be fetching the entry's blocks; then this one
  // reads them too.
  auto readCached = [&](uint64_t at, void* out, size_t size) {
    if (at % size != 0) return false;
    if (cache.read(file, at / kBlock, at % kBlock, out, size)) return true;
    return j.file->fetch(at / kBlock, buffer) && cache.read(file, at / kBlock, at % kBlock, out, size);
  };
  uint64_t packed = 0;
  uint32_t length = 0;
  if (!readCached(j.entryAt, &packed, sizeof packed) ||
      !readCached(j.lengthAt, &length, sizeof length)) {
    return;
  }
  const uint64_t offset = packed >> 1;
  if (length == 0 || offset == 0) return;
  const uint64_t first = offset / kBlock;
  const uint64_t last = (offset + length - 1) / kBlock;
  for (uint64_t block = first; block <= last && block < first + max_record_blocks; ++block) {
    fetchMissing(block);
  }
}
