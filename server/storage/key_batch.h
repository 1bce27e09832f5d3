// A batch of index entries gathered before they go into an index together:
// the keys of one document, for instance, which a merge pool takes as one
// sorted run far more cheaply than key by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/index_key.h"

class key_batch {
 public:
  // Adds an entry (data word = document number x 2 + removal flag). Of two
  // entries with the same key and document, the later one wins.
  void add(key_ptr key, uint32_t word);
  bool isEmpty() const { return items.empty(); }
  // Empties the batch; its memory stays for the next entries.
  void clear();
  // The memory the batch holds, used or not.
  size_t heldBytes() const { return bytes.capacity() + items.capacity() * sizeof(item); }

  // Orders the entries by key, then by document, and drops every entry that
  // a later one of the same key and document overrides. Nothing to do for a
  // batch sorted since its last add.
  void sort();
  uint32_t count() const { return static_cast<uint32_t>(items.size()); }
  key_ptr keyAt(uint32_t i) const { return bytes.data() + items[i].offset; }
  uint32_t wordAt(uint32_t i) const { return items[i].word; }
  // After sort: entry i has the same key as entry i - 1.
  bool sameKeyAsPrevious(uint32_t i) const;

 private:
  struct item {
    uint64_t head;    // the first 8 key bytes, zero-padded, as a big-endian number
    uint32_t offset;  // of the key in `bytes`
    uint32_t word;
    uint32_t order;   // position of the add
  };
  std::vector<uint8_t> bytes;
  std::vector<item> items;
  bool sorted = true;  // nothing added since the last sort
};
