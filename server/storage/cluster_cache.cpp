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
  // Relaxed ordering suffices because only uniqueness matters. Counting starts at 1, so 0 is never
  // issued.
  return next.fetch_add(1, std::memory_order_relaxed);
}

void cluster_cache::setBudget(size_t bytes) {
  std::lock_guard lock(mutex);
  clusters.setBudget(bytes);
  // Entries evicted to fit the new budget go through keepSpareLocked.
  clusters.evict(0, [this](std::shared_ptr<cluster>&& c) { keepSpareLocked(std::move(c)); });
  // A zero budget also drops the spares. keepSpareLocked refuses new spares while the budget is 0.
  if (bytes == 0) spares.clear();
}

size_t cluster_cache::budget() const {
  std::lock_guard lock(mutex);
  return clusters.budget();
}

size_t cluster_cache::bytesHeld() const {
  std::lock_guard lock(mutex);
  return clusters.bytesHeld();
}

size_t cluster_cache::entryCount() const {
  std::lock_guard lock(mutex);
  return clusters.entryCount();
}

std::shared_ptr<const cluster> cluster_cache::find(uint64_t file, uint32_t number) {
  std::lock_guard lock(mutex);
  const std::shared_ptr<cluster>* c = clusters.find(lru_key{file, number});
  // The returned copy of the shared_ptr keeps the cluster alive after a later eviction.
  return c != nullptr ? *c : nullptr;
}

void cluster_cache::insert(uint64_t file, uint32_t number, std::shared_ptr<cluster> c) {
  std::lock_guard lock(mutex);
  const auto keep = [this](std::shared_ptr<cluster>&& dropped) {
    keepSpareLocked(std::move(dropped));
  };
  const lru_key key{file, number};
  // Any old entry of the number is dropped first, even when the new cluster is then refused as too
  // large.
  clusters.erase(key, keep);
  if (c->length() > clusters.budget()) return;
  clusters.insert(key, std::move(c));
  clusters.evict(0, keep);
}

void cluster_cache::erase(uint64_t file, uint32_t number) {
  std::lock_guard lock(mutex);
  clusters.erase(lru_key{file, number},
                 [this](std::shared_ptr<cluster>&& c) { keepSpareLocked(std::move(c)); });
}

void cluster_cache::eraseFile(uint64_t file) {
  std::lock_guard lock(mutex);
  clusters.eraseWhere([&](const lru_key& k) { return k.file == file; },
                      [this](std::shared_ptr<cluster>&& c) { keepSpareLocked(std::move(c)); });
}

std::shared_ptr<cluster> cluster_cache::bufferForReading(uint32_t length, storage_error& error) {
  {
    std::lock_guard lock(mutex);
    // The search is linear over at most kMaxSpares buffers. A reused buffer keeps its old contents
    // and index, so the read must overwrite it and validate it again.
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

void cluster_cache::keepSpareLocked(std::shared_ptr<cluster>&& c) {
  // A use count of 1 means no reader still holds the cluster. With the spare list full, the oldest
  // spare is dropped.
  if (c.use_count() != 1 || clusters.budget() == 0) return;
  if (spares.size() == kMaxSpares) spares.erase(spares.begin());
  spares.push_back(std::move(c));
}
