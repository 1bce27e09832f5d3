// Block cache: least-recently-used list of block copies under a byte budget,
// invalidation by block, by the tail of a file and by file.
#include "storage/block_cache.h"

#include <atomic>
#include <cstring>
#include <new>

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

namespace {
// Dropped copies are simply freed.
auto discard = [](auto&&) {};
}  // namespace

void block_cache::setBudget(size_t bytes) {
  std::lock_guard lock(mutex);
  blocks.setBudget(bytes);
  blocks.evict(0, discard);
}

size_t block_cache::budget() const {
  std::lock_guard lock(mutex);
  return blocks.budget();
}

size_t block_cache::bytesHeld() const {
  std::lock_guard lock(mutex);
  return blocks.bytesHeld();
}

size_t block_cache::entryCount() const {
  std::lock_guard lock(mutex);
  return blocks.entryCount();
}

bool block_cache::read(uint64_t file, uint64_t block, size_t offset, void* destination,
                       size_t length) {
  std::lock_guard lock(mutex);
  const block_copy* copy = blocks.find(lru_key{file, block});
  if (copy == nullptr) return false;
  std::memcpy(destination, copy->get() + offset, length);
  return true;
}

bool block_cache::contains(uint64_t file, uint64_t block) {
  std::lock_guard lock(mutex);
  return blocks.find(lru_key{file, block}) != nullptr;
}

void block_cache::insert(uint64_t file, uint64_t block, const uint8_t* bytes) {
  std::lock_guard lock(mutex);
  if (blocks.budget() < block_bytes) return;
  const lru_key key{file, block};
  if (block_copy* copy = blocks.find(key)) {
    std::memcpy(copy->get(), bytes, block_bytes);
    return;
  }
  block_copy copy;
  if (blocks.bytesHeld() + block_bytes > blocks.budget() && !blocks.empty()) {
    // The least recently used block makes room, and its memory is reused.
    copy = blocks.takeLeastRecent();
  } else {
    copy.reset(new (std::nothrow) uint8_t[block_bytes]);
    if (!copy) return;  // a cache that cannot grow just keeps less
  }
  std::memcpy(copy.get(), bytes, block_bytes);
  blocks.insert(key, std::move(copy));
}

void block_cache::erase(uint64_t file, uint64_t block) {
  std::lock_guard lock(mutex);
  blocks.erase(lru_key{file, block}, discard);
}

void block_cache::eraseFrom(uint64_t file, uint64_t first) {
  std::lock_guard lock(mutex);
  blocks.eraseWhere([&](const lru_key& k) { return k.file == file && k.number >= first; }, discard);
}

void block_cache::eraseFile(uint64_t file) {
  std::lock_guard lock(mutex);
  blocks.eraseWhere([&](const lru_key& k) { return k.file == file; }, discard);
}
