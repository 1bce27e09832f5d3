// EntryFingerprint: an order-independent digest of the (key, document)
// entries of one index in one search mode, split into buckets by the key's
// hash, so that the checker can compare what the documents call for with
// what the index holds while streaming both, in memory that does not grow
// with the table.
//
// Each bucket keeps the count of its entries and two sums of independent
// 64-bit hashes of them; an entry added twice counts twice, so callers add
// each (key, document) once. Two fingerprints built from the same entries
// agree in every bucket; a bucket where they differ holds at least one key
// whose documents differ (a bucket can also differ without that only when
// two keys of one document share a 64-bit hash, which costs an exact
// recheck, never a wrong verdict). A bucket can also be marked suspect
// directly (a key listing no document). Only buckets that differ need the
// exact comparison.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class EntryFingerprint {
 public:
  // `bucketBits` from 0 to 24: 2^bucketBits buckets.
  explicit EntryFingerprint(unsigned bucketBits);

  static uint64_t keyHash(std::string_view key);
  size_t bucketOf(uint64_t keyHash) const { return bits_ == 0 ? 0 : keyHash >> (64 - bits_); }
  size_t bucketCount() const { return buckets_.size(); }

  void add(uint64_t keyHash, uint32_t document);
  void markSuspect(uint64_t keyHash) { buckets_[bucketOf(keyHash)].suspect = true; }

  // Entries added to one bucket, and to all.
  uint64_t entries(size_t bucket) const { return buckets_[bucket].count; }
  uint64_t entries() const { return total_; }

  // The buckets in which the two fingerprints (of the same bucket count)
  // disagree, or either is suspect.
  std::vector<bool> differingBuckets(const EntryFingerprint& other) const;

 private:
  struct Bucket {
    uint64_t count = 0;
    uint64_t sumA = 0;
    uint64_t sumB = 0;
    bool suspect = false;
  };
  unsigned bits_;
  uint64_t total_ = 0;
  std::vector<Bucket> buckets_;
};
