// One cluster of an index file in memory: sorted keys growing upward from
// the 16-byte header, and the data words of their runs growing downward from
// the end. The first word of a key's run carries bit 31; a cluster whose
// first word lacks it continues the run of the previous cluster's last key.
//
// Writing appends keys and words at two cursors; reading first validates a
// cluster taken from disk (CRC, bounds, key layout, runs) and indexes its keys
// and runs, so that keys are found by binary search and runs by number.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/error_codes.h"
#include "storage/index_key.h"

inline constexpr uint32_t cluster_header_size = 16;
inline constexpr uint32_t run_start_bit = 0x80000000u;
inline constexpr uint32_t min_cluster_length = 1u << 16;
inline constexpr uint32_t max_cluster_length = 1u << 24;

class cluster {
 public:
  cluster() = default;
  ~cluster();
  cluster(const cluster&) = delete;
  cluster& operator=(const cluster&) = delete;

  // Takes a zeroed, aligned buffer of `clusterLength` bytes (a multiple of
  // 64 KiB); em_out_of_memory when memory is exhausted.
  void allocate(uint32_t clusterLength, storage_error& error);
  // The same without zeroing, for a buffer that a read fills completely.
  void allocateForReading(uint32_t clusterLength, storage_error& error);
  bool isAllocated() const { return body32 != nullptr; }
  // Frees the buffer (the object may be allocated again).
  void releaseBuffer();

  uint32_t length() const { return clusterLength; }
  // Writable bytes for a transfer or a direct change: the buffer may then
  // hold anything, so the next clear zeroes all of it.
  uint8_t* bytes() {
    gapZero = false;
    return raw();
  }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(body32); }

  // ---- writing -----------------------------------------------------------
  // Zeroes the buffer and empties both writing cursors. A buffer that was
  // only written through the cursors since the last clear has zeroes in its
  // gap already; then only the keys and the data words are zeroed.
  void clear();
  bool isEmpty() const { return keyEnd == cluster_header_size; }
  // Bytes between the end of the keys and the lowest data word.
  uint32_t freeBytes() const { return (dataEnd + 1) * 4 - keyEnd; }
  // Appends a key (with its trailing length byte) and the first word of its
  // run; the caller sets bit 31 in the word unless the run continues.
  void appendKey(key_ptr key, uint32_t word);
  // Appends one more word of the last key's run.
  void appendWord(uint32_t word);
  // The first key, and the last key appended (or read).
  key_ptr firstKey() const;
  key_ptr lastKey() const;
  // Fills the header (key end, data start, CRC) for writing.
  void seal();

  // ---- reading -----------------------------------------------------------
  // Checks a cluster read from disk and indexes its keys and runs. Refuses
  // with em_bad_format unless: the CRC matches; 16 < key end < length;
  // 4 < data start < length / 4; the keys end below the lowest data word;
  // the keys are well formed and end exactly at key end; there are exactly
  // as many runs as keys; the words of each run strictly increase. After
  // success the CRC field is 0.
  void validate(storage_error& error);
  // Makes this cluster (allocated with the same length) a copy of `sealed`,
  // a cluster just sealed for writing, in the state validate leaves: CRC
  // field 0 and keys and runs indexed. em_bad_format if its layout is wrong.
  void copySealed(const cluster& sealed, storage_error& error);
  // Makes a cluster written through the cursors readable where it is (keys
  // and runs indexed, as validate leaves one) without sealing it for the
  // disk: for clusters that live in memory only. em_bad_format if its
  // layout is wrong.
  void indexWritten(storage_error& error);

  uint32_t keyCount() const { return static_cast<uint32_t>(keyOffsets.size()) - 1; }
  key_ptr keyAt(uint32_t k) const { return bytes() + keyOffsets[k]; }
  uint32_t keyOffset(uint32_t k) const { return keyOffsets[k]; }
  // The key that starts at byte `offset`, or keyCount() when none does.
  uint32_t keyNumberAt(uint32_t offset) const;
  // The run of key k is the words at indexes runTop(k), runTop(k) - 1, ...,
  // runBottom(k) + 1 (word indexes into the cluster as 32-bit units).
  uint32_t runTop(uint32_t k) const { return runTops[k]; }
  uint32_t runBottom(uint32_t k) const { return runTops[k + 1]; }
  // Index of the first data word of the cluster (the highest one).
  uint32_t topIndex() const { return clusterLength / 4 - 1; }
  // A data word without its run mark.
  uint32_t wordAt(uint32_t index) const { return body32[index] & ~run_start_bit; }
  // A data word with its run mark.
  uint32_t rawWordAt(uint32_t index) const { return body32[index]; }
  // True when the first word of the cluster continues a run.
  bool startsWithContinuation() const { return (body32[topIndex()] & run_start_bit) == 0; }

  // The first key not before `key`: its number (keyCount() when none) and
  // how it relates to `key` (key_prefix_compare: 0 equal, 1 it begins with
  // `key`, 2 greater; 3 when there is none).
  int seek(key_ptr key, uint32_t& k) const;

 private:
  // Takes a buffer of `length` bytes (contents undefined); false when the
  // memory could not be had (`error` says why).
  [[nodiscard]] bool takeBuffer(uint32_t length, storage_error& error);
  uint8_t* raw() const { return reinterpret_cast<uint8_t*>(body32); }
  // The checks and the indexing of validate after the CRC.
  void indexLayout(storage_error& error);

  uint32_t* body32 = nullptr;
  uint32_t clusterLength = 0;
  uint32_t keyEnd = cluster_header_size;  // writing: next free key byte
  uint32_t dataEnd = 0;                   // writing: next free word index (downward)
  // Every byte outside the header, the keys before keyEnd and the words
  // above dataEnd is zero (false after a read or an uninitialised allocation).
  bool gapZero = false;
  // Reading index, built by validate: keyOffsets[k] for every key plus the
  // key end; runTops[k] for every key plus the data start.
  std::vector<uint32_t> keyOffsets{cluster_header_size};
  std::vector<uint32_t> runTops;
};
