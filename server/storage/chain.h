// A chain: one sorted run of clusters of an index file. Keys ascend strictly
// across the whole chain; a key appears in two neighbouring clusters only
// when its run of data words continues from one into the next. The control
// table keeps every cluster's number and its first and last key, so that a
// seek costs one binary search and one cluster read.
//
// The chain's cursor stands on one key (or before the first, or after the
// last), always in the cluster where that key's run begins. Runs are read
// with separate run readers, which follow a run into the next clusters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/cluster.h"
#include "storage/error_codes.h"
#include "storage/index_key.h"

class index_file;

class chain {
 public:
  chain(index_file* source, uint32_t clusterLength, uint32_t initialLength = 8);
  // A chain of one cluster that lives in memory and is never written (a
  // view of an index's merge pool); `resident` must be indexed for reading.
  explicit chain(std::shared_ptr<const cluster> resident);
  ~chain();
  chain(const chain&) = delete;
  chain& operator=(const chain&) = delete;

  // ---- control table -----------------------------------------------------
  void addCluster(uint32_t number, key_ptr startKey, key_ptr finKey);
  uint32_t length() const { return chainLength; }
  uint32_t clusterNumber(uint32_t pos) const { return numbers[pos]; }
  const std::vector<uint32_t>& clusterNumbers() const { return numbers; }
  key_ptr startKey(uint32_t pos) const { return keys.data() + startOffsets[pos]; }
  key_ptr finKey(uint32_t pos) const { return keys.data() + finOffsets[pos]; }

  // The chain is a source of a merge in progress.
  bool inMerge = false;

  // ---- cursor ------------------------------------------------------------
  // -1 before the first cluster, length() after the last.
  int64_t position() const { return currentPos; }
  // The key the cursor stands on: keyMin before the start, keyMax after the end.
  key_ptr currentKey() const;
  bool atStart() const { return currentPos < 0; }
  bool atEnd() const { return currentPos >= static_cast<int64_t>(chainLength); }
  // Before the first key.
  void rewind();
  // Stands on the first key not before `key` and answers how it relates to
  // it (0 equal, 1 it begins with `key`, 2 greater), or answers 3, standing
  // after the end without reading anything, when every key is smaller.
  int seek(key_ptr key, storage_error& error);
  // To the next distinct key; false (standing after the end) when none.
  bool next(storage_error& error);
  // To the previous distinct key, in the cluster where its run begins;
  // false (standing before the start) when none.
  bool previous(storage_error& error);

  // ---- reading -----------------------------------------------------------
  // The cluster at `pos` (through the server's cluster cache unless the
  // chain already holds it or lives in memory); nullptr after a failure. A cluster whose first or last key
  // differs from the control table, or whose first run continues (or does
  // not continue) against what the neighbouring keys say, is em_bad_format:
  // the cursors rely on both.
  const cluster* load(uint32_t pos, storage_error& error);
  // Lets go of the cluster the chain holds.
  void releaseCluster();

  // Reads the data words of one key's run, following it into the next
  // clusters of the chain.
  struct run_reader {
    uint32_t pos = 0;      // cluster of the words being read
    uint32_t index = 0;    // next word index in that cluster
    uint32_t bottom = 0;   // the run ends above this index
    bool lastKey = false;  // the run's key is the cluster's last key
    bool has = false;      // `head` holds a word
    uint32_t head = 0;     // the current word (without bit 31)
  };
  // Starts a reader at the run of the key the cursor stands on and reads its
  // first word.
  void startRun(run_reader& reader, storage_error& error);
  // Reads the next word into head; has = false when the run is exhausted.
  // Words within the cluster the chain holds are read here; crossing into
  // the next cluster (or a cluster let go of meanwhile) takes the long way.
  void advanceRun(run_reader& reader, storage_error& error) {
    if (reader.index > reader.bottom && loadedPos == reader.pos && currentCluster) {
      reader.head = currentCluster->wordAt(reader.index--);
      reader.has = true;
      return;
    }
    advanceRunAcross(reader, error);
  }

 private:
  void advanceRunAcross(run_reader& reader, storage_error& error);
  bool agreesWithControlTable(const cluster& c, uint32_t pos) const;
  void standOn(uint32_t pos, uint32_t keyNo, const cluster& c);
  // Stands on the last key of cluster `pos`, going back first to the
  // cluster where that key's run begins.
  [[nodiscard]] bool standOnLastKeyOf(uint32_t pos, storage_error& error);

  index_file* source;
  std::shared_ptr<const cluster> resident;  // the one cluster of a memory chain
  uint32_t clusterLength;
  uint32_t chainLength = 0;
  std::vector<uint32_t> numbers;
  std::vector<uint32_t> startOffsets;
  std::vector<uint32_t> finOffsets;
  std::vector<uint8_t> keys;

  int64_t currentPos = -1;
  uint32_t keyNo = 0;       // the key's number in cluster currentPos
  key_buffer current;       // copy of the key the cursor stands on
  std::shared_ptr<const cluster> currentCluster;
  int64_t loadedPos = -1;   // position of the cluster in currentCluster
};
