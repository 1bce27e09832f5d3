// Cluster cache: least-recently-used list under a byte budget, invalidation
// by cluster number and by file, and reuse of buffers that left the cache.
#include "storage/cluster_cache.h"

#include <atomic>

namespace {
// Unshared buffers kept for reuse after they leave the cache.
constexpr size_t kMaxSpares = 2;
}  // namespace

cluster_cache& cluster_cache::shared() {
  // Never destroyed, so that index files closed while the process exits
  // still find it.
  static cluster_cache* cache = new cluster_cache;
  return *cache;
}

uint64_t cluster_cache::newFileIdentity() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void cluster_cache::setBudget(size_t bytes) {
  std::lock_guard lock(mutex);
  limit = bytes;
  evictLocked();
  if (limit == 0) spares.clear();
}

size_t cluster_cache::budget() const {
  std::lock_guard lock(mutex);
  return limit;
}

size_t cluster_cache::bytesHeld() const {
  std::lock_guard lock(mutex);
  return held;
}

size_t cluster_cache::entryCount() const {
  std::lock_guard lock(mutex);
  return index.size();
}

std::shared_ptr<const cluster> cluster_cache::find(uint64_t file, uint32_t number) {
  std::lock_guard lock(mutex);
  const auto it = index.find(entry_key{file, number});
  if (it == index.end()) return nullptr;
  order.splice(order.begin(), order, it->second);
  return it->second->c;
}

void cluster_cache::insert(uint64_t file, uint32_t number, std::shared_ptr<cluster> c) {
  std::lock_guard lock(mutex);
  const entry_key key{file, number};
  if (const auto it = index.find(key); it != index.end()) dropLocked(it->second);
  if (c->length() > limit) return;
  order.push_front(entry{key, std::move(c)});
  index.emplace(key, order.begin());
  held += order.front().c->length();
  evictLocked();
}

void cluster_cache::erase(uint64_t file, uint32_t number) {
  std::lock_guard lock(mutex);
  if (const auto it = index.find(entry_key{file, number}); it != index.end()) {
    dropLocked(it->second);
  }
}

void cluster_cache::eraseFile(uint64_t file) {
  std::lock_guard lock(mutex);
  for (auto it = order.begin(); it != order.end();) {
    const auto next = std::next(it);
    if (it->key.file == file) dropLocked(it);
    it = next;
  }
}

std::shared_ptr<cluster> cluster_cache::bufferForReading(uint32_t length, storage_error& error) {
  {
    std::lock_guard lock(mutex);
    for (auto it = spares.begin(); it != spares.end(); ++it) {
      if ((*it)->length() == length) {
        std::shared_ptr<cluster> c = std::move(*it);
        spares.erase(it);
        return c;
      }
    }
  }
  auto c = std::make_shared<cluster>();
  c->allocateForReading(length, error);
  if (error != em_no_errors) return nullptr;
  return c;
}

void cluster_cache::dropLocked(lru_list::iterator it) {
  held -= it->c->length();
  index.erase(it->key);
  if (it->c.use_count() == 1 && limit > 0) {
    if (spares.size() == kMaxSpares) spares.erase(spares.begin());
    spares.push_back(std::move(it->c));
  }
  order.erase(it);
}

void cluster_cache::evictLocked() {
  while (held > limit && !order.empty()) dropLocked(std::prev(order.end()));
}
