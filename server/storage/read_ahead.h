// read_ahead: reading blocks of document stores into the block cache in the
// background, before the execution lane asks for them. The lane names blocks
// it will soon read (the versions a request's later statements replace, the
// documents a get's later clauses name); a few background threads read them
// from the file and put them into the shared block cache, where the lane's
// own read then finds them. Nothing here changes what an operation does or
// answers: a fetch that fails, comes too late or is refused is simply
// dropped, and the lane reads the block itself as it always did.
//
// The one risk is a cache entry older than the file. Each opening of a
// BufferedFile shares a read_ahead_file with the threads; the lane tells it
// what may not be read, and a fetch obeys it:
//   - settled end: blocks from here on live in memory (the sequential
//     block), are being written in the background, or will be appended
//     again; only blocks below it are read. The lane raises it only once the
//     block below has reached the file.
//   - busy block: the random-access block while it differs from the file
//     (changed in memory, or being written back); it is never read.
//   - generation: counts every lowering of the settled end and every block
//     becoming busy.
//   - closed: the opening is closing; nothing more is read.
// A fetch checks all four and takes the generation under the lock before it
// reads, and inserts its copy, again under the lock, only if the generation
// is unchanged and the file not closed. So a block whose contents changed
// while it was read is never inserted; one that changed before is refused by
// the settled end or the busy block; and an entry inserted just before the
// lane changes a block is dropped by the lane right after (the file drops a
// block's entry after it has told the read_ahead_file, never before). Closing
// waits for the read in progress and refuses later ones, so the file's
// descriptor is never read after it is closed. The worker's reads bypass the
// fault seam: they change no file and only the lane's calls are modelled.
//
// Memory: the queue holds at most `limit` fetches; the cache keeps its LRU
// budget; each thread owns one block buffer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class read_ahead_file {
 public:
  static constexpr uint64_t kNoBlock = ~uint64_t{0};

  read_ahead_file(int descriptor, uint64_t cacheIdentity)
      : fd_(descriptor), identity_(cacheIdentity) {}
  read_ahead_file(const read_ahead_file&) = delete;
  read_ahead_file& operator=(const read_ahead_file&) = delete;

  uint64_t cacheIdentity() const { return identity_; }

  // Lane side. Blocks below `blocks` are on the file as the lane sees them
  // (except the busy block).
  void setSettledEnd(uint64_t blocks);
  // The block that differs from the file from now on, or kNoBlock once it
  // no longer does.
  void setBusyBlock(uint64_t block);
  // No read starts after this returns, and none is in progress.
  void close();

  // Worker side: reads `block` into `buffer` (one aligned block) and puts
  // it into the block cache if it may; false when it did not.
  bool fetch(uint64_t block, uint8_t* buffer);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  const int fd_;
  const uint64_t identity_;
  uint64_t settled_end_ = 0;       // guarded by mutex_
  uint64_t busy_block_ = kNoBlock;  // guarded by mutex_
  uint64_t generation_ = 0;        // guarded by mutex_
  bool closed_ = false;            // guarded by mutex_
  int reading_ = 0;                // guarded by mutex_
};

class read_ahead {
 public:
  // Fetches queued at most, when nothing else is set.
  static constexpr size_t default_blocks = 64;
  // Background threads (so that the disk sees several reads at once).
  static constexpr int thread_count = 16;
  // The most blocks one record fetch reads.
  static constexpr uint64_t max_record_blocks = 16;

  // The one reader of the process (its threads start with the first fetch).
  static read_ahead& shared();

  read_ahead() = default;
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  // Fetches queued or in progress at most; 0 switches reading ahead off.
  void setLimit(size_t blocks);
  size_t limit() const;
  // Fetches that may still be queued now (0 when off).
  size_t room() const;

  // Queues the fetch of one block; false when there is no room.
  bool fetchBlock(const std::shared_ptr<read_ahead_file>& file, uint64_t block);
  // Queues the fetch of a record whose entry (the 64-bit offset * 2 + flag
  // and the 32-bit length) is at these file positions of a stored record
  // table: the entry is taken from the cache (fetched before, in queue
  // order) and the record's blocks are then read; false when there is no
  // room.
  bool fetchRecord(const std::shared_ptr<read_ahead_file>& file, uint64_t entryAt,
                   uint64_t lengthAt);

  // Waits until nothing is queued or being read (tests).
  void drain();

 private:
  struct job {
    std::shared_ptr<read_ahead_file> file;
    bool record = false;
    uint64_t block = 0;     // a block fetch
    uint64_t entryAt = 0;   // a record fetch
    uint64_t lengthAt = 0;
  };
  bool enqueue(job j);
  void run();
  static void perform(const job& j, uint8_t* buffer);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<job> jobs_;  // guarded by mutex_
  size_t busy_ = 0;       // jobs being performed; guarded by mutex_
  size_t limit_ = default_blocks;
  bool stop_ = false;
  std::vector<std::thread> threads_;  // started with the first job
};
