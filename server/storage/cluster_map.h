// The cluster allocation map of an index file: one signed entry per cluster
// (0 free; n > 0 used by n chains, where the chains of the current state and
// the copies kept for the last commit count separately; -1 holds the current
// catalog; -2 held the catalog of the previous commit and becomes free when
// the running commit finishes), and the stack of free cluster numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/error_codes.h"

class index_file;

inline constexpr int32_t map_current_catalog = -1;
inline constexpr int32_t map_previous_catalog = -2;

class cluster_map {
 public:
  // All `count` clusters free, none on the stack yet. A cluster freed later
  // is dropped from the cluster cache of `file` when one is given.
  void reset(uint32_t count, index_file* file = nullptr);
  uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
  int32_t entry(uint32_t number) const { return entries[number]; }
  void set(uint32_t number, int32_t value) { entries[number] = value; }

  // A free cluster, extending the file when none is free; its entry is 1.
  uint32_t allocate(index_file& file, storage_error& error);
  // One user fewer; the cluster goes on the free stack when it was the last.
  void release(uint32_t number);
  // One user more.
  void retain(uint32_t number);
  void retain(const std::vector<uint32_t>& numbers);
  void release(const std::vector<uint32_t>& numbers);

  // Every free cluster goes on the stack, in ascending order (after opening).
  void pushFreeClusters();
  // The current catalog's clusters become the previous catalog's.
  void markPreviousCatalog();
  // The previous catalog's clusters become free.
  void freePreviousCatalog();

  uint32_t freeCount() const { return static_cast<uint32_t>(freeStack.size()); }

 private:
  void pushFree(uint32_t number);

  std::vector<int32_t> entries;
  std::vector<uint32_t> freeStack;
  index_file* owner = nullptr;
};
