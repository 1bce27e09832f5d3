// A merge in progress of two neighbouring chains (positions c1 and c2 = c1 + 1
// of the index's chain list; c2 is the newer). It produces one output cluster
// per step and can stop after any step: the positions reached in both
// sources, the current data word of each and the new-key flag are all it
// needs to resume, and they are what the catalog stores for it. Where both
// sources hold an entry for the same key and document, the newer source's
// entry wins.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/chain.h"
#include "storage/error_codes.h"
#include "storage/index_key.h"

class merge_index;

class merge_container {
 public:
  // The eleven numbers that describe a merge in the catalog.
  struct resume_point {
    uint32_t c1 = 0, c2 = 0;
    uint32_t pos[2] = {0, 0};
    uint32_t keyOffset[2] = {0, 0};
    uint32_t dataOffset[2] = {0, 0};
    uint32_t data[2] = {0, 0};
    uint32_t newKey = 1;
  };

  // A new merge of the chains at c1 and c1 + 1 (nothing is read yet).
  merge_container(merge_index& mi, uint32_t c1);
  // A merge read from the catalog, with the output chain built so far.
  merge_container(merge_index& mi, const resume_point& point, std::unique_ptr<chain> output);

  uint32_t c1() const { return point.c1; }
  uint32_t c2() const { return point.c2; }
  // Lowers the chain positions after the chain at `removed` left the list.
  void chainRemoved(uint32_t removed);
  const resume_point& resumePoint() const { return point; }
  chain& output() { return *out; }
  std::unique_ptr<chain> takeOutput() { return std::move(out); }
  bool isDone() const { return done; }
  // Clusters of both sources not yet read.
  uint64_t clustersToRead() const;

  // Runs up to `budget` steps (one output cluster each); answers the steps
  // spent.
  uint32_t run(uint32_t budget, storage_error& error);

 private:
  struct source {
    chain* ch = nullptr;
    const cluster* c = nullptr;   // the loaded cluster of the source chain
    uint32_t pos = 0;       // its position in the chain
    uint32_t keyNo = 0;     // the current key
    uint32_t next = 0;      // index of the next unread word
    uint32_t data = 0;      // the current word (without bit 31)
    key_ptr key = keyMax;   // the current key, keyMax when exhausted
  };

  void load(int s, storage_error& error);
  void store(int s);
  void advance(source& src, storage_error& error);
  void step(storage_error& error);
  void emit(key_ptr key, uint32_t word);
  void writeOutput(storage_error& error);

  merge_index& mi;
  resume_point point;
  std::unique_ptr<chain> out;
  source src[2];
  bool done = false;
};
