// Cluster layout: writing cursors, sealing with the CRC, and the validation
// and indexing of a cluster read from disk.
#include "storage/cluster.h"

#include <bit>
#include <cstring>

#include "base/crc32.h"
#include "storage/block_io.h"
#include "storage/invariant.h"

// The buffer is read both as bytes (key length bytes) and as 32-bit words (header fields, data
// words), so the byte order on disk is the word order of the host.
static_assert(std::endian::native == std::endian::little,
              "cluster words are stored little-endian as the machine holds them");

namespace {
// Header word indexes: word 0 holds the key end as a byte offset, word 1 the data cursor as a word
// index, and word 2 the CRC. Word 3 is written as zero by seal and indexWritten.
constexpr uint32_t kKeyEndField = 0;
constexpr uint32_t kDataStartField = 1;
constexpr uint32_t kCrcField = 2;
}  // namespace

cluster::~cluster() {
  if (body32 != nullptr) releaseBuffer();
}

bool cluster::takeBuffer(uint32_t length, storage_error& error) {
  STORAGE_INVARIANT(body32 == nullptr);
  // The length must be at least 64 KiB and a whole number of buffer_size units.
  STORAGE_INVARIANT(length >= min_cluster_length && length % buffer_size == 0);
  void* memory = ::allocate(length, error);
  if (memory == nullptr) return false;
  body32 = static_cast<uint32_t*>(memory);
  clusterLength = length;
  return true;
}

void cluster::allocate(uint32_t length, storage_error& error) {
  // clear runs only on success. gapZero is still false here, so clear zeroes the whole buffer.
  if (takeBuffer(length, error)) clear();
}

void cluster::allocateForReading(uint32_t length, storage_error& error) {
  if (!takeBuffer(length, error)) return;
  keyEnd = cluster_header_size;
  // The first data word lands in the buffer's last word, so the words grow downward from there.
  dataEnd = topIndex();
  gapZero = false;
}

void cluster::releaseBuffer() {
  release(body32);
  gapZero = false;
  keyOffsets.assign(1, cluster_header_size);
  runTops.clear();
}

void cluster::clear() {
  if (gapZero) {
    // This is the byte offset of the lowest written word. For example, with length 65536 and three
    // words written, dataEnd is 16383 - 3 = 16380 and dataStart is 65524, so only the last 12
    // bytes are zeroed after the header and keys.
    const uint32_t dataStart = (dataEnd + 1) * 4;
    std::memset(body32, 0, keyEnd);
    std::memset(raw() + dataStart, 0, clusterLength - dataStart);
  } else {
    std::memset(body32, 0, clusterLength);
  }
  gapZero = true;
  keyEnd = cluster_header_size;
  dataEnd = topIndex();
  keyOffsets.assign(1, cluster_header_size);
  runTops.clear();
}

void cluster::appendKey(key_ptr key, uint32_t word) {
  const uint32_t l = key[0];
  // The key takes l + 2 bytes (its length byte, l bytes and a trailing length byte), plus 4 for
  // its first word.
  STORAGE_INVARIANT(freeBytes() >= l + 2 + 4);
  uint8_t* at = raw() + keyEnd;
  std::memcpy(at, key, l + 1);
  // The trailing copy of the length lets lastKey walk back from keyEnd. For key {1,'K'} at 16,
  // bytes 16..18 hold 1,'K',1 and keyEnd becomes 19.
  at[l + 1] = static_cast<uint8_t>(l);
  keyEnd += l + 2;
  body32[dataEnd--] = word;
}

void cluster::appendWord(uint32_t word) {
  STORAGE_INVARIANT(!isEmpty() && freeBytes() >= 4);
  body32[dataEnd--] = word;
}

key_ptr cluster::firstKey() const {
  STORAGE_INVARIANT(!isEmpty());
  return bytes() + cluster_header_size;
}

key_ptr cluster::lastKey() const {
  STORAGE_INVARIANT(!isEmpty());
  // With keyEnd 19 the trailing length is 1, so the key starts at 19 - 1 - 2 = 16.
  const uint32_t l = bytes()[keyEnd - 1];
  return bytes() + keyEnd - l - 2;
}

void cluster::seal() {
  body32[kKeyEndField] = keyEnd;
  body32[kDataStartField] = dataEnd;
  // The CRC is taken over the whole buffer with its own field zero, which is why validate zeroes
  // that field before recomputing.
  body32[kCrcField] = 0;
  body32[3] = 0;
  body32[kCrcField] = crc32::of(body32, clusterLength);
}

void cluster::validate(storage_error& error) {
  gapZero = false;
  const uint32_t stored = body32[kCrcField];
  // The index is reset before the check, so a cluster that fails the check reports keyCount() 0.
  body32[kCrcField] = 0;
  keyOffsets.assign(1, cluster_header_size);
  runTops.clear();
  if (crc32::of(body32, clusterLength) != stored) {
    error = em_bad_format;
    return;
  }
  indexLayout(error);
}

void cluster::copySealed(const cluster& sealed, storage_error& error) {
  STORAGE_INVARIANT(body32 != nullptr && clusterLength == sealed.clusterLength);
  std::memcpy(body32, sealed.body32, clusterLength);
  gapZero = false;
  // The CRC field is cleared to match the state validate leaves. gapZero is false because the
  // copied gap is not tracked.
  body32[kCrcField] = 0;
  indexLayout(error);
}

void cluster::indexWritten(storage_error& error) {
  STORAGE_INVARIANT(body32 != nullptr);
  // Only header words change: a gap that was zero stays zero.
  body32[kKeyEndField] = keyEnd;
  body32[kDataStartField] = dataEnd;
  body32[kCrcField] = 0;
  body32[3] = 0;
  indexLayout(error);
}

void cluster::indexLayout(storage_error& error) {
  keyOffsets.assign(1, cluster_header_size);
  runTops.clear();
  const uint32_t end = body32[kKeyEndField];
  const uint32_t start = body32[kDataStartField];
  if (end <= cluster_header_size || end >= clusterLength || start <= 4 ||
      start >= clusterLength / 4 || end > (start + 1) * 4) {
    error = em_bad_format;
    return;
  }
  // Keys: length byte, bytes, length byte again, ending exactly at key end.
  const uint8_t* b = bytes();
  keyOffsets.clear();
  uint32_t offset = cluster_header_size;
  while (offset < end) {
    const uint32_t l = b[offset];
    if (offset + l + 2 > end || b[offset + l + 1] != l) {
      error = em_bad_format;
      return;
    }
    keyOffsets.push_back(offset);
    offset += l + 2;
  }
  const uint32_t keys = static_cast<uint32_t>(keyOffsets.size());
  // The end offset is a sentinel, so keyCount() equals the number of keys found.
  keyOffsets.push_back(end);
  // Runs: from the top word down; each marked word after the first starts
  // the next key's run; words strictly increase within a run.
  const uint32_t top = topIndex();
  // The data cursor never moved, meaning no word was written.
  if (start >= top) {  // no data word at all
    error = em_bad_format;
    return;
  }
  runTops.reserve(keys + 1);
  runTops.push_back(top);
  uint32_t previous = body32[top] & ~run_start_bit;
  // Word indexes descend from top - 1 to start + 1. Only unmarked words are compared with the
  // previous word. A marked word beyond the key count means there are more runs than keys.
  for (uint32_t i = top - 1; i > start; --i) {
    const uint32_t w = body32[i];
    if (w & run_start_bit) {
      if (runTops.size() == keys) {
        error = em_bad_format;
        return;
      }
      runTops.push_back(i);
    } else if (w <= previous) {
      error = em_bad_format;
      return;
    }
    previous = w & ~run_start_bit;
  }
  if (runTops.size() != keys) {
    error = em_bad_format;
    return;
  }
  // The start value is a sentinel, so runBottom of the last key is the data cursor.
  runTops.push_back(start);
  // The cursors are set from the header, so lastKey and isEmpty also work on a cluster that was
  // read.
  keyEnd = end;
  dataEnd = start;
}

uint32_t cluster::keyNumberAt(uint32_t offset) const {
  // This is a lower bound over keyOffsets, excluding the key-end sentinel.
  uint32_t lo = 0, hi = keyCount();
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (keyOffsets[mid] < offset) lo = mid + 1;
    else hi = mid;
  }
  return lo < keyCount() && keyOffsets[lo] == offset ? lo : keyCount();
}

int cluster::seek(key_ptr key, uint32_t& k) const {
  uint32_t lo = 0, hi = keyCount();
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (key_compare(keyAt(mid), key) < 0) lo = mid + 1;
    else hi = mid;
  }
  k = lo;
  // This is a lower bound under key_compare. Past the last key it returns 3 with k = keyCount().
  if (lo == keyCount()) return 3;
  return key_prefix_compare(keyAt(lo), key);
}
