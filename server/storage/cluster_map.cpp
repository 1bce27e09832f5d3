// Cluster allocation map and free stack.
#include "storage/cluster_map.h"

#include "storage/index_file.h"
#include "storage/invariant.h"

// Every entry is zeroed but nothing goes on the stack, so allocate extends the file until
// pushFreeClusters has run.
void cluster_map::reset(uint32_t count, index_file* file) {
  entries.assign(count, 0);
  freeStack.clear();
  owner = file;
}

void cluster_map::pushFree(uint32_t number) {
  if (owner != nullptr) owner->forget(number);
  freeStack.push_back(number);
}

uint32_t cluster_map::allocate(index_file& file, storage_error& error) {
  if (freeStack.empty()) {
    // With nothing free, the file grows by one cluster. Its number must be the map's next entry,
    // so map and file keep the same size. On failure the map is left as it was and 0 is returned.
    const uint32_t number = file.extend(error);
    if (error != em_no_errors) return 0;
    STORAGE_INVARIANT(number == entries.size());
    entries.push_back(0);
    freeStack.push_back(number);
  }
  const uint32_t number = freeStack.back();
  freeStack.pop_back();
  STORAGE_INVARIANT(entries[number] == 0);
  entries[number] = 1;
  return number;
}

void cluster_map::release(uint32_t number) {
  STORAGE_INVARIANT(entries[number] > 0);
  // The test comes before the decrement: an entry at 1 has its last user, and it reaches 0 just
  // after going on the stack.
  if (entries[number] == 1) pushFree(number);
  --entries[number];
}

void cluster_map::retain(uint32_t number) {
  STORAGE_INVARIANT(entries[number] >= 0);
  ++entries[number];
}

void cluster_map::retain(const std::vector<uint32_t>& numbers) {
  for (uint32_t n : numbers) retain(n);
}

void cluster_map::release(const std::vector<uint32_t>& numbers) {
  for (uint32_t n : numbers) release(n);
}

void cluster_map::pushFreeClusters() {
  for (uint32_t n = 0; n < entries.size(); ++n) {
    if (entries[n] == 0) pushFree(n);
  }
}

void cluster_map::markPreviousCatalog() {
  for (int32_t& e : entries) {
    if (e == map_current_catalog) e = map_previous_catalog;
  }
}

void cluster_map::freePreviousCatalog() {
  for (uint32_t n = 0; n < entries.size(); ++n) {
    if (entries[n] == map_previous_catalog) {
      // Zeroed before stacking, so that allocate's check for a free entry holds.
      entries[n] = 0;
      pushFree(n);
    }
  }
}
