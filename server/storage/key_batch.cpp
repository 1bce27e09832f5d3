// Index entry batch: gathering, ordering and removing overridden entries.
#include "storage/key_batch.h"

#include <algorithm>
#include <cstring>

#include "storage/invariant.h"

void key_batch::add(key_ptr key, uint32_t word) {
  STORAGE_INVARIANT(!isSentinel(key));
  const uint32_t offset = static_cast<uint32_t>(bytes.size());
  bytes.insert(bytes.end(), key, key + key[0] + 1);
  uint8_t first[8] = {0};
  std::memcpy(first, key + 1, key[0] < 8 ? key[0] : 8);
  uint64_t head;
  std::memcpy(&head, first, 8);
  items.push_back({__builtin_bswap64(head), offset, word, static_cast<uint32_t>(items.size())});
  sorted = false;
}

void key_batch::clear() {
  bytes.clear();
  items.clear();
  sorted = true;
}

bool key_batch::sameKeyAsPrevious(uint32_t i) const {
  return i > 0 && key_equal(keyAt(i), keyAt(i - 1));
}

void key_batch::sort() {
  if (sorted) return;
  sorted = true;
  const uint8_t* base = bytes.data();
  std::sort(items.begin(), items.end(), [base](const item& a, const item& b) {
    // Different heads order the keys; equal heads leave it to the whole keys.
    if (a.head != b.head) return a.head < b.head;
    const int c = key_compare_real(base + a.offset, base + b.offset);
    if (c != 0) return c < 0;
    if ((a.word >> 1) != (b.word >> 1)) return (a.word >> 1) < (b.word >> 1);
    return a.order < b.order;
  });
  // Of each run of equal key and document keep the last, the latest added.
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool overridden = i + 1 < items.size() &&
                            (items[i].word >> 1) == (items[i + 1].word >> 1) &&
                            items[i].head == items[i + 1].head &&
                            key_equal(base + items[i].offset, base + items[i + 1].offset);
    if (!overridden) items[kept++] = items[i];
  }
  items.resize(kept);
}
