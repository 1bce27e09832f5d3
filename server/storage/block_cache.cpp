// Block cache: least-recently-used list of block copies under a byte budget,
// invalidation by block, by the tail of a file and by file.
#include "storage/block_cache.h"

#include <atomic>
#include <cstring>

block_cache& block_cache::shared() {
  // Never destroyed, so that files closed while the process exits still
  // find it.
  static block_cache* cache = new block_cache;
  return *cache;
}

uint64_t block_cache::newFileIdentity() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void block_cache::setBudget(size_t bytes) {
  std::lock_guard lock(mutex);
  limit = bytes;
  evictLocked();
}

size_t block_cache::budget() const {
  std::lock_guard lock(mutex);
  return limit;
}

size_t block_cache::bytesHeld() const {
  std::lock_guard lock(mutex);
  return index.size() * block_bytes;
}

size_t block_cache::entryCount() const {
  std::lock_guard lock(mutex);
  return index.size();
}

bool block_cache::read(uint64_t file, uint64_t block, size_t offset, void* destination,
                       size_t length) {
  std::lock_guard lock(mutex);
  const auto it = index.find(entry_key{file, block});
  if (it == index.end()) return false;
  order.splice(order.begin(), order, it->second);
  std::memcpy(destination, it->second->bytes.get() + offset, length);
  return true;
}

void block_cache::insert(uint64_t file, uint64_t block, const uint8_t* bytes) {
  std::lock_guard lock(mutex);
  if (limit < block_bytes) return;
  const entry_key key{file, block};
  if (const auto it = index.find(key); it != index.end()) {
    order.splice(order.begin(), order, it->second);
    std::memcpy(it->second->bytes.get(), bytes, block_bytes);
    return;
  }
  std::unique_ptr<uint8_t[]> copy;
  if ((index.size() + 1) * block_bytes > limit && !order.empty()) {
    // The least recently used block makes room, and its memory is reused.
    auto last = std::prev(order.end());
    copy = std::move(last->bytes);
    index.erase(last->key);
    order.erase(last);
  } else {
    copy.reset(new (std::nothrow) uint8_t[block_bytes]);
    if (!copy) return;  // a cache that cannot grow just keeps less
  }
  std::memcpy(copy.get(), bytes, block_bytes);
  order.push_front(entry{key, std::move(copy)});
  index.emplace(key, order.begin());
}

void block_cache::erase(uint64_t file, uint64_t block) {
  std::lock_guard lock(mutex);
  if (const auto it = index.find(entry_key{file, block}); it != index.end()) {
    dropLocked(it->second);
  }
}

void block_cache::eraseFrom(uint64_t file, uint64_t first) {
  std::lock_guard lock(mutex);
  dropWhereLocked([&](const entry_key& k) { return k.file == file && k.block >= first; });
}

void block_cache::eraseFile(uint64_t file) {
  std::lock_guard lock(mutex);
  dropWhereLocked([&](const entry_key& k) { return k.file == file; });
}

void block_cache::dropLocked(lru_list::iterator it) {
  index.erase(it->key);
  order.erase(it);
}

template <class Predicate>
void block_cache::dropWhereLocked(Predicate&& drop) {
  for (auto it = order.begin(); it != order.end();) {
    const auto next = std::next(it);
    if (drop(it->key)) dropLocked(it);
    it = next;
  }
}

void block_cache::evictLocked() {
  while (index.size() * block_bytes > limit && !order.empty()) dropLocked(std::prev(order.end()));
}
