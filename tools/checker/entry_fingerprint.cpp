// The digest of index entries: a 64-bit hash of the key bytes, two mixes of
// that hash with the document number, summed per bucket.
#include "checker/entry_fingerprint.h"

#include <cstring>

namespace {

// The finalizer of SplitMix64: every input bit affects every output bit.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

EntryFingerprint::EntryFingerprint(unsigned bucketBits)
    : bits_(bucketBits > 24 ? 24 : bucketBits), buckets_(size_t{1} << bits_) {}

uint64_t EntryFingerprint::keyHash(std::string_view key) {
  // Eight bytes at a time, each word mixed into the running state; the
  // length goes in first so that keys differing only in trailing zero
  // bytes differ.
  uint64_t h = mix(0x9E3779B97F4A7C15ull ^ key.size());
  size_t at = 0;
  for (; at + 8 <= key.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, key.data() + at, 8);
    h = mix(h ^ word) + 0x9E3779B97F4A7C15ull;
  }
  uint64_t tail = 0;
  if (at < key.size()) std::memcpy(&tail, key.data() + at, key.size() - at);
  return mix(h ^ tail ^ (uint64_t{key.size() - at} << 59));
}

void EntryFingerprint::add(uint64_t keyHash, uint32_t document) {
  Bucket& bucket = buckets_[bucketOf(keyHash)];
  ++bucket.count;
  ++total_;
  bucket.sumA += mix(keyHash ^ (uint64_t{document} * 0xD6E8FEB86659FD93ull));
  bucket.sumB += mix((keyHash * 0xA0761D6478BD642Full) + document + 0xE7037ED1A0B428DBull);
}

std::vector<bool> EntryFingerprint::differingBuckets(const EntryFingerprint& other) const {
  std::vector<bool> differing(buckets_.size());
  for (size_t i = 0; i < buckets_.size(); ++i) {
    const Bucket& a = buckets_[i];
    const Bucket& b = other.buckets_[i];
    differing[i] = a.suspect || b.suspect || a.count != b.count || a.sumA != b.sumA || a.sumB != b.sumB;
  }
  return differing;
}
