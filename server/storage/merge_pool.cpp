// Merge pool: binary levels of sorted runs, newest-wins merging, pour-out.
#include "storage/merge_pool.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

#include "storage/block_io.h"
#include "storage/cluster.h"
#include "storage/invariant.h"

namespace {

// Room that must stay free in a pool after an insert, so that the next
// entry (a maximal key and a word) plus the cluster header still fit when
// the pool is written out.
constexpr uint32_t kPoolReserve = 296;

// The scratch buffers of the thread that creates and destroys the pools,
// shared by every pool on that thread as long as one exists.
pool_scratch_buffers laneScratch;
// The buffers the pools use on this thread: the lane's, unless the thread
// holds a pool_thread_scratch of its own.
thread_local pool_scratch_buffers* t_scratch = &laneScratch;
pool_scratch_buffers& scratch() { return *t_scratch; }

// How many pools exist of each cluster length (by its bit number), so that
// a thread with buffers of its own can size them for the largest.
std::mutex g_lengthsMutex;
uint32_t g_poolsOfLength[32] = {};
std::atomic<uint32_t> g_largestLength{0};

void countPool(uint32_t length, bool created) {
  std::lock_guard lock(g_lengthsMutex);
  uint32_t& count = g_poolsOfLength[std::bit_width(length) - 1];
  count = created ? count + 1 : count - 1;
  uint32_t largest = 0;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if (g_poolsOfLength[bit] != 0) largest = 1u << bit;
  }
  g_largestLength.store(largest, std::memory_order_release);
}

// Frees a set of scratch buffers (the temporary run goes with them).
void releaseScratch(pool_scratch_buffers& s) {
  if (s.size == 0) return;
  release(s.run);
  release(s.spare);
  s.size = 0;
  s.runEnd = 0;
}

// Gives a set of scratch buffers `length` bytes each, keeping the temporary
// run; false (with the set unchanged) when the memory is not there.
bool resizeScratch(pool_scratch_buffers& s, uint32_t length, storage_error& error) {
  uint8_t* run = static_cast<uint8_t*>(allocate(length, error));
  if (run == nullptr) return false;
  uint8_t* spare = static_cast<uint8_t*>(allocate(length, error));
  if (spare == nullptr) {
    release(run);
    return false;
  }
  const uint32_t runEnd = s.runEnd;
  if (runEnd != 0) std::memcpy(run, s.run, runEnd);
  releaseScratch(s);
  s.run = run;
  s.spare = spare;
  s.size = length;
  s.runEnd = runEnd;
  return true;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Reads the words of one run entry in order.
struct entry_cursor {
  const uint8_t* at;    // next word
  uint32_t word = 0;    // current word without the mark
  bool more = true;     // `word` is valid

  explicit entry_cursor(const uint8_t* entry) : at(entry + entry[0] + 2) { read(); }
  void read() {
    const uint32_t w = load32(at);
    at += 4;
    word = w & ~run_start_bit;
    lastRead = (w & run_start_bit) != 0;
  }
  void advance() {
    if (lastRead) more = false;
    else read();
  }
  bool lastRead = false;
};

// The byte size of the run entry at p.
uint32_t entrySize(const uint8_t* p) {
  const uint8_t* w = p + p[0] + 2;
  while ((load32(w) & run_start_bit) == 0) w += 4;
  return static_cast<uint32_t>(w + 4 - p);
}

// The keys of run entries are never sentinels.
int compareEntryKeys(const uint8_t* a, const uint8_t* b) { return key_compare_real(a, b); }

// Copies n bytes, sizeof(Piece) <= n <= 2 * sizeof(Piece), as two
// overlapping pieces that stay inside the range.
template <class Piece>
inline void copyTwoPieces(uint8_t* to, const uint8_t* from, uint32_t n) {
  Piece head, tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
}

struct sixteen_bytes {
  uint64_t half[2];
};

// Copies a run entry of n bytes (at least 6). Most entries are short: they
// are moved without a library call.
inline void copyEntry(uint8_t* to, const uint8_t* from, uint32_t n) {
  if (n <= 8) copyTwoPieces<uint32_t>(to, from, n);
  else if (n <= 16) copyTwoPieces<uint64_t>(to, from, n);
  else if (n <= 32) copyTwoPieces<sixteen_bytes>(to, from, n);
  else std::memcpy(to, from, n);
}

// Merges the older run into the newer one; for a key in both runs the words
// are united by document number, and the newer run's word wins for a
// document in both. Answers the size written to `out`.
uint32_t mergeRuns(const uint8_t* older, uint32_t olderSize, const uint8_t* newer,
                   uint32_t newerSize, uint8_t* out) {
  const uint8_t* p = older;
  const uint8_t* const pe = older + olderSize;
  const uint8_t* s = newer;
  const uint8_t* const se = newer + newerSize;
  uint8_t* o = out;
  while (p < pe && s < se) {
    const int c = compareEntryKeys(p, s);
    if (c < 0) {
      const uint32_t n = entrySize(p);
      copyEntry(o, p, n);
      o += n;
      p += n;
      continue;
    }
    if (c > 0) {
      const uint32_t n = entrySize(s);
      copyEntry(o, s, n);
      o += n;
      s += n;
      continue;
    }
    const uint32_t l = s[0];
    std::memcpy(o, s, l + 2);
    o += l + 2;
    entry_cursor pc(p), sc(s);
    while (pc.more || sc.more) {
      uint32_t w;
      if (pc.more && sc.more) {
        const uint32_t pd = pc.word >> 1, sd = sc.word >> 1;
        if (pd < sd) {
          w = pc.word;
          pc.advance();
        } else if (sd < pd) {
          w = sc.word;
          sc.advance();
        } else {
          w = sc.word;
          sc.advance();
          pc.advance();
        }
      } else if (pc.more) {
        w = pc.word;
        pc.advance();
      } else {
        w = sc.word;
        sc.advance();
      }
      store32(o, w);
      o += 4;
    }
    store32(o - 4, load32(o - 4) | run_start_bit);
    p = pc.at;
    s = sc.at;
  }
  std::memcpy(o, p, static_cast<size_t>(pe - p));
  o += pe - p;
  std::memcpy(o, s, static_cast<size_t>(se - s));
  o += se - s;
  return static_cast<uint32_t>(o - out);
}

// Appends the entries of a run to the cluster `out` in cluster form (the
// first word of each key marked with bit 31).
void appendRun(const uint8_t* p, uint32_t size, cluster& out) {
  STORAGE_INVARIANT(out.isEmpty() && out.length() >= size + cluster_header_size);
  const uint8_t* const end = p + size;
  while (p < end) {
    entry_cursor words(p);
    out.appendKey(p, words.word | run_start_bit);
    words.advance();
    while (words.more) {
      out.appendWord(words.word);
      words.advance();
    }
    p = words.at;
  }
}

// Merges `older` into the temporary run.
void mergeIntoTemporaryRun(const uint8_t* older, uint32_t olderSize) {
  pool_scratch_buffers& s = scratch();
  s.runEnd = mergeRuns(older, olderSize, s.run, s.runEnd, s.spare);
  std::swap(s.run, s.spare);
}

}  // namespace

merge_pool::~merge_pool() { destroy(); }

void merge_pool::destroy() {
  if (buffer == nullptr) return;
  release(buffer);
  countPool(clusterLength, false);
  if (--laneScratch.users == 0) releaseScratch(laneScratch);
  used = 0;
  for (uint32_t& u : levelUsed) u = 0;
}

void merge_pool::create(uint32_t length, storage_error& error) {
  STORAGE_INVARIANT(buffer == nullptr);
  STORAGE_INVARIANT(length >= min_cluster_length);
  if (laneScratch.size < length && !resizeScratch(laneScratch, length, error)) return;
  buffer = static_cast<uint8_t*>(allocate(length, error));
  if (buffer == nullptr) {
    if (laneScratch.users == 0) releaseScratch(laneScratch);
    return;
  }
  ++laneScratch.users;
  countPool(length, true);
  clusterLength = length;
  levels = 0;
  while ((32u << levels) <= length && levels < 31) ++levels;
}

void merge_pool::storeInLevel(uint32_t i) {
  std::memcpy(level(i), scratch().run, scratch().runEnd);
  levelUsed[i] = scratch().runEnd;
  levelStamps[i] = ++stamps;
  used += scratch().runEnd;
  scratch().runEnd = 0;
}

bool merge_pool::insert(key_ptr key, uint32_t word) {
  STORAGE_INVARIANT(buffer != nullptr && !isSentinel(key));
  const uint32_t l = key[0];
  uint8_t* run = scratch().run;
  std::memcpy(run, key, l + 1);
  run[l + 1] = static_cast<uint8_t>(l);
  store32(run + l + 2, word | run_start_bit);
  scratch().runEnd = l + 6;
  return placeTemporaryRun();
}

uint32_t merge_pool::room() const {
  STORAGE_INVARIANT(used + kPoolReserve <= clusterLength);
  return clusterLength - kPoolReserve - used;
}

bool merge_pool::insertRun(const uint8_t* run, uint32_t size) {
  STORAGE_INVARIANT(buffer != nullptr && size > 0);
  STORAGE_INVARIANT(size <= room() || size <= max_key_length + 6);
  std::memcpy(scratch().run, run, size);
  scratch().runEnd = size;
  return placeTemporaryRun();
}

bool merge_pool::placeTemporaryRun() {
  bool stored = false;
  for (uint32_t i = 0; i < levels && !stored; ++i) {
    if (levelUsed[i] != 0) {
      mergeIntoTemporaryRun(level(i), levelUsed[i]);
      used -= levelUsed[i];
      levelUsed[i] = 0;
    }
    if (scratch().runEnd <= capacity(i)) {
      storeInLevel(i);
      stored = true;
    }
  }
  if (!stored) return true;
  if (used + kPoolReserve > clusterLength) {
    pourOut();
    return true;
  }
  return false;
}

void merge_pool::pourOut() {
  scratch().runEnd = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    if (levelUsed[i] == 0) continue;
    mergeIntoTemporaryRun(level(i), levelUsed[i]);
    used -= levelUsed[i];
    levelUsed[i] = 0;
  }
  STORAGE_INVARIANT(used == 0 && scratch().runEnd + cluster_header_size < clusterLength);
}

void merge_pool::copyLevelsTo(cluster& out, uint32_t end) {
  STORAGE_INVARIANT(buffer != nullptr && scratch().runEnd == 0 && end <= levels);
  // Lower levels are newer: each higher one is merged in as the older run.
  for (uint32_t i = 0; i < end; ++i) {
    if (levelUsed[i] != 0) mergeIntoTemporaryRun(level(i), levelUsed[i]);
  }
  moveTemporaryRunTo(out);
}

void merge_pool::copyLevelTo(uint32_t i, cluster& out) const {
  STORAGE_INVARIANT(buffer != nullptr && i < levels);
  appendRun(level(i), levelUsed[i], out);
}

bool merge_pool::hasTemporaryRun() const { return scratch().runEnd != 0; }

void merge_pool::moveTemporaryRunTo(cluster& out) {
  appendRun(scratch().run, scratch().runEnd, out);
  scratch().runEnd = 0;
}

pool_thread_scratch::pool_thread_scratch() : previous_(t_scratch) { t_scratch = &buffers_; }

pool_thread_scratch::~pool_thread_scratch() {
  t_scratch = previous_;
  releaseScratch(buffers_);
}

bool pool_thread_scratch::reserve(storage_error& error) {
  STORAGE_INVARIANT(buffers_.runEnd == 0);
  const uint32_t largest = g_largestLength.load(std::memory_order_acquire);
  if (buffers_.size == largest) return true;
  if (largest == 0) {
    releaseScratch(buffers_);
    return true;
  }
  return resizeScratch(buffers_, largest, error);
}
