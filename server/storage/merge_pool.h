// The merge pool: the in-memory part of an index that collects new entries
// until a cluster's worth has gathered. It keeps binary levels inside one
// cluster-sized buffer: level i holds one sorted run of at most 16 x 2^i
// bytes, lower levels hold newer entries. An insert merges the new entry
// upward like a binary counter; where two entries for the same key and
// document meet, the newer one wins.
//
// Run format (levels and the temporary run): entries with strictly ascending
// keys, each the length byte L, the L key bytes, L again, then its data
// words (u32) ascending by document, the last one marked with bit 31.
//
// Two scratch buffers of the largest cluster length in use are shared by
// all pools on the thread that creates and destroys them; the first one
// holds the temporary run. Another thread may work on pools (never two on
// one pool at once) with buffers of its own, a pool_thread_scratch.
#pragma once

#include <cstdint>

#include "storage/error_codes.h"
#include "storage/index_key.h"

class cluster;

// The scratch buffers of pool work: the temporary run and a spare buffer
// that merges write into (the two are swapped after each merge).
struct pool_scratch_buffers {
  uint8_t* run = nullptr;
  uint8_t* spare = nullptr;
  uint32_t size = 0;
  uint32_t runEnd = 0;
  uint32_t users = 0;  // pools sharing them (the lane's buffers only)
};

// Scratch buffers of its own for a thread other than the one that creates
// the pools: while the object lives, the pools use them on the thread that
// made it, so that other threads can work on other pools at the same time.
// Made and destroyed on one thread.
class pool_thread_scratch {
 public:
  pool_thread_scratch();
  ~pool_thread_scratch();
  pool_thread_scratch(const pool_thread_scratch&) = delete;
  pool_thread_scratch& operator=(const pool_thread_scratch&) = delete;

  // Sizes the buffers for the largest pool in existence; called before each
  // piece of pool work, as pools come and go. False (em_out_of_memory)
  // when the memory is not there.
  [[nodiscard]] bool reserve(storage_error& error);

 private:
  pool_scratch_buffers buffers_;
  pool_scratch_buffers* previous_;
};

class merge_pool {
 public:
  merge_pool() = default;
  ~merge_pool();
  merge_pool(const merge_pool&) = delete;
  merge_pool& operator=(const merge_pool&) = delete;

  // Allocates the levels and takes part in the shared scratch buffers.
  void create(uint32_t clusterLength, storage_error& error);
  // Frees the levels (and the scratch buffers with the last pool).
  void destroy();
  bool isOK() const { return buffer != nullptr; }

  // Inserts one entry. Answers true when the pool must be written out: all
  // of its entries are then in the temporary run and the levels are empty.
  [[nodiscard]] bool insert(key_ptr key, uint32_t word);
  // Inserts a whole run (run format, `size` bytes) as if its entries were
  // inserted one by one; answers as insert does. The run must fit into
  // room(), or be no longer than one entry of a maximal key and one word.
  [[nodiscard]] bool insertRun(const uint8_t* run, uint32_t size);
  // Bytes that a run may take so that the pool still fits into one cluster.
  uint32_t room() const;
  // Merges every level into the temporary run and empties the levels.
  void pourOut();
  // Writes every entry of the levels below `end`, merged (newest wins), into
  // the empty cluster `out` in cluster form and leaves the levels as they
  // are. Uses the temporary run, which must be empty.
  void copyLevelsTo(cluster& out, uint32_t end);
  // Writes the entries of level i into the empty cluster `out` in cluster
  // form.
  void copyLevelTo(uint32_t i, cluster& out) const;
  // No entry in the levels.
  bool isEmpty() const { return used == 0; }
  // Bytes held by the levels.
  uint32_t usedBytes() const { return used; }

  // The temporary run, and copying it into a cluster in cluster form (first
  // word of each key marked with bit 31). Empties the temporary run.
  bool hasTemporaryRun() const;
  void moveTemporaryRunTo(cluster& out);

  uint32_t levelCount() const { return levels; }
  uint32_t levelBytes(uint32_t i) const { return levelUsed[i]; }
  // A number that every store into level i renews (never 0, never reused by
  // this pool): what was built from a level is still current while its
  // stamp is the same.
  uint64_t levelStamp(uint32_t i) const { return levelStamps[i]; }

 private:
  uint8_t* level(uint32_t i) const { return buffer + (16u << i); }
  static uint32_t capacity(uint32_t i) { return 16u << i; }
  void storeInLevel(uint32_t i);
  // Merges the temporary run up the levels like a binary counter.
  [[nodiscard]] bool placeTemporaryRun();

  uint32_t clusterLength = 0;
  uint8_t* buffer = nullptr;
  uint32_t levels = 0;
  uint32_t levelUsed[32] = {0};
  uint32_t used = 0;
  uint64_t levelStamps[32] = {0};
  uint64_t stamps = 0;  // the last stamp given
};
