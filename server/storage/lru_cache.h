// lru_cache: entries keyed by (file identity, number) in least-recently-used
// order under a byte budget. It keeps the order and the count of bytes; the
// caches built on it (block_cache, cluster_cache) keep their own lock, their
// own entries' lifetimes and their own rules for when an entry is dropped.
//
// `Bytes` tells what one value costs (a callable `size_t(const Value&)`).
// Not thread-safe: every call is made under the owner's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <unordered_map>
#include <utility>

struct lru_key {
  uint64_t file;
  uint64_t number;
  bool operator==(const lru_key&) const = default;
};

template <class Value, class Bytes>
class lru_cache {
 public:
  explicit lru_cache(size_t budget) : limit_(budget) {}

  size_t budget() const { return limit_; }
  size_t bytesHeld() const { return held_; }
  size_t entryCount() const { return index_.size(); }
  bool empty() const { return order_.empty(); }

  // The value, now the most recently used, or nullptr.
  Value* find(const lru_key& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->value;
  }

  // Adds a value that is not in the cache, as the most recently used. The
  // caller evicts what no longer fits (`evict`).
  void insert(const lru_key& key, Value value) {
    order_.push_front(entry{key, std::move(value)});
    index_.emplace(key, order_.begin());
    held_ += Bytes()(order_.front().value);
  }

  // Takes the least recently used value out of the cache.
  Value takeLeastRecent() {
    auto last = std::prev(order_.end());
    Value value = std::move(last->value);
    drop(last, value);
    return value;
  }

  // Drops one entry / every entry `drop(key)` chooses; `onDrop(value&&)`
  // receives each dropped value.
  template <class OnDrop>
  void erase(const lru_key& key, OnDrop&& onDrop) {
    const auto it = index_.find(key);
    if (it != index_.end()) dropTo(it->second, onDrop);
  }
  template <class Choose, class OnDrop>
  void eraseWhere(Choose&& choose, OnDrop&& onDrop) {
    for (auto it = order_.begin(); it != order_.end();) {
      const auto next = std::next(it);
      if (choose(it->key)) dropTo(it, onDrop);
      it = next;
    }
  }

  // Changes the budget; the caller evicts what no longer fits.
  void setBudget(size_t bytes) { limit_ = bytes; }
  // Drops the least recently used until `extra` more bytes fit the budget.
  template <class OnDrop>
  void evict(size_t extra, OnDrop&& onDrop) {
    while (held_ + extra > limit_ && !order_.empty()) dropTo(std::prev(order_.end()), onDrop);
  }

 private:
  struct entry {
    lru_key key;
    Value value;
  };
  using entry_list = std::list<entry>;
  struct key_hash {
    size_t operator()(const lru_key& k) const {
      return std::hash<uint64_t>()(k.file * 0x9E3779B97F4A7C15ull ^ k.number);
    }
  };

  // Forgets an entry whose value has been moved to `moved` (its cost is
  // that of the value as it was).
  void drop(typename entry_list::iterator it, const Value& moved) {
    held_ -= Bytes()(moved);
    index_.erase(it->key);
    order_.erase(it);
  }
  template <class OnDrop>
  void dropTo(typename entry_list::iterator it, OnDrop& onDrop) {
    Value value = std::move(it->value);
    drop(it, value);
    onDrop(std::move(value));
  }

  size_t limit_;
  size_t held_ = 0;
  entry_list order_;  // most recently used first
  std::unordered_map<lru_key, typename entry_list::iterator, key_hash> index_;
};
