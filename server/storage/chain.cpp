// Chain: control table, seek by binary search over the last keys, steps to
// the next and previous distinct key, and reading of runs across clusters.
#include "storage/chain.h"

#include <algorithm>
#include <utility>

#include "storage/index_file.h"
#include "storage/invariant.h"

// The three control-table arrays get room for at least eight clusters even when initialLength is
// 0. The key bytes get room for 16 bytes per cluster. addCluster grows all of them past that.
chain::chain(index_file* file, uint32_t clusterBytes, uint32_t initialLength)
    : source(file), clusterLength(clusterBytes) {
  const uint32_t capacity = std::max(initialLength, 8u);
  numbers.reserve(capacity);
  startOffsets.reserve(capacity);
  finOffsets.reserve(capacity);
  keys.reserve(size_t{capacity} * 16);
}

// source stays null, so load hands out `resident` for position 0 instead of reading from a file.
// The table gets one entry, cluster number 0, bounded by the cluster's own first and last keys.
chain::chain(std::shared_ptr<const cluster> inMemory)
    : source(nullptr), resident(std::move(inMemory)) {
  STORAGE_INVARIANT(resident != nullptr && resident->keyCount() > 0);
  clusterLength = resident->length();
  addCluster(0, resident->keyAt(0), resident->keyAt(resident->keyCount() - 1));
}

chain::~chain() = default;

// Keys are stored length-prefixed, with byte 0 holding the length, so each copy takes key[0] + 1
// bytes. Offsets are kept instead of pointers because inserting into `keys` can move its storage.
// startKey and finKey rebuild the pointer on every call.
void chain::addCluster(uint32_t number, key_ptr startKey, key_ptr finKey) {
  STORAGE_INVARIANT(!isSentinel(startKey) && !isSentinel(finKey));
  startOffsets.push_back(static_cast<uint32_t>(keys.size()));
  keys.insert(keys.end(), startKey, startKey + startKey[0] + 1);
  finOffsets.push_back(static_cast<uint32_t>(keys.size()));
  keys.insert(keys.end(), finKey, finKey + finKey[0] + 1);
  numbers.push_back(number);
  ++chainLength;
}

key_ptr chain::currentKey() const {
  if (currentPos < 0) return keyMin;
  if (currentPos >= static_cast<int64_t>(chainLength)) return keyMax;
  return current.key();
}

void chain::rewind() { currentPos = -1; }

// The chain holds one cluster at a time, identified by position. The old cluster is let go before
// the read, so after a failure nothing stale is marked as loaded and the next call reads again.
const cluster* chain::load(uint32_t pos, storage_error& error) {
  STORAGE_INVARIANT(pos < chainLength);
  if (loadedPos == pos && currentCluster) return currentCluster.get();
  loadedPos = -1;
  currentCluster.reset();
  std::shared_ptr<const cluster> c = resident ? resident : source->readShared(numbers[pos], error);
  if (c == nullptr) return nullptr;
  if (!agreesWithControlTable(*c, pos)) {
    error = em_bad_format;
    return nullptr;
  }
  currentCluster = std::move(c);
  loadedPos = pos;
  return currentCluster.get();
}

bool chain::agreesWithControlTable(const cluster& c, uint32_t pos) const {
  // A cluster continues its predecessor's last run exactly when its first key equals that
  // predecessor's last key. Position 0 can never be a continuation.
  const bool continues = pos > 0 && key_equal(startKey(pos), finKey(pos - 1));
  return key_equal(c.keyAt(0), startKey(pos)) &&
         key_equal(c.keyAt(c.keyCount() - 1), finKey(pos)) &&
         c.startsWithContinuation() == continues;
}

void chain::releaseCluster() {
  currentCluster.reset();
  loadedPos = -1;
}

// The key is copied into `current`, so currentKey stays valid after the cluster is released or
// another one is loaded.
void chain::standOn(uint32_t pos, uint32_t k, const cluster& c) {
  STORAGE_INVARIANT(k < c.keyCount());
  currentPos = pos;
  keyNo = k;
  current.assign(c.keyAt(k));
}

int chain::seek(key_ptr key, storage_error& error) {
  // Setting the cursor to chainLength first means every early return leaves it standing after the
  // end.
  currentPos = chainLength;
  if (chainLength == 0 || key_compare(key, finKey(chainLength - 1)) > 0) return 3;
  uint32_t lo = 0, hi = chainLength;
  // The loop keeps key > finKey(lo - 1) and key <= finKey(hi - 1), so it ends on the first cluster
  // whose last key is not below `key`. Example with last keys B, D, D, F and key D: mid 2 sets hi
  // to 2, then mid 1 sets lo to 1. That is the cluster where D's run begins, not the one that
  // continues it.
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (key_compare(key, finKey(mid - 1)) > 0) lo = mid;
    else hi = mid;
  }
  const cluster* c = load(lo, error);
  if (c == nullptr) return 3;
  uint32_t k = 0;
  const int answer = c->seek(key, k);
  if (answer == 3) {  // the cluster disagrees with the control table
    error = em_bad_format;
    return 3;
  }
  standOn(lo, k, *c);
  return answer;
}

bool chain::standOnLastKeyOf(uint32_t pos, storage_error& error) {
  const key_ptr last = finKey(pos);
  while (pos > 0 && key_equal(finKey(pos - 1), last)) --pos;
  const cluster* c = load(pos, error);
  if (c == nullptr) return false;
  standOn(pos, c->keyCount() - 1, *c);
  return true;
}

bool chain::next(storage_error& error) {
  if (atEnd()) return false;
  if (currentPos < 0) {
    // An empty chain goes straight to after the end, because 0 equals its length.
    if (chainLength == 0) {
      currentPos = 0;
      return false;
    }
    const cluster* c = load(0, error);
    if (c == nullptr) return false;
    standOn(0, 0, *c);
    return true;
  }
  const uint32_t pos = static_cast<uint32_t>(currentPos);
  if (!key_equal(current.key(), finKey(pos))) {  // more keys in this cluster
    const cluster* c = load(pos, error);
    if (c == nullptr) return false;
    standOn(pos, keyNo + 1, *c);
    return true;
  }
  // The key was the cluster's last: skip the clusters that only continue it.
  uint32_t p = pos + 1;
  while (p < chainLength && key_equal(finKey(p), finKey(p - 1))) ++p;
  if (p == chainLength) {
    currentPos = chainLength;
    return false;
  }
  const cluster* c = load(p, error);
  if (c == nullptr) return false;
  // If cluster p starts with the previous cluster's last key, entry 0 is that key's continuation,
  // so the next distinct key is entry 1. Entry 1 exists because p's last key differs from its
  // first.
  standOn(p, key_equal(startKey(p), finKey(p - 1)) ? 1 : 0, *c);
  return true;
}

bool chain::previous(storage_error& error) {
  if (atStart()) return false;
  if (atEnd()) {
    if (chainLength == 0) {
      currentPos = -1;
      return false;
    }
    return standOnLastKeyOf(chainLength - 1, error);
  }
  const uint32_t pos = static_cast<uint32_t>(currentPos);
  if (keyNo > 0) {
    if (keyNo == 1 && pos > 0 && key_equal(startKey(pos), finKey(pos - 1))) {
      // The previous key continues a run that begins in earlier clusters.
      return standOnLastKeyOf(pos - 1, error);
    }
    const cluster* c = load(pos, error);
    if (c == nullptr) return false;
    standOn(pos, keyNo - 1, *c);
    return true;
  }
  // On entry 0 the cluster cannot begin with a continuation, since the cursor always stands where
  // a run begins. The previous key is therefore the last key of cluster pos - 1.
  if (pos == 0) {
    currentPos = -1;
    return false;
  }
  return standOnLastKeyOf(pos - 1, error);
}

void chain::startRun(run_reader& reader, storage_error& error) {
  STORAGE_INVARIANT(!atStart() && !atEnd());
  // `has` is cleared first so that a failed load leaves the reader empty.
  reader.has = false;
  const cluster* c = load(static_cast<uint32_t>(currentPos), error);
  if (c == nullptr) return;
  reader.pos = static_cast<uint32_t>(currentPos);
  reader.index = c->runTop(keyNo);
  reader.bottom = c->runBottom(keyNo);
  // Only a cluster's last key can continue into the next cluster, so this flag decides whether
  // advanceRunAcross may follow the run there.
  reader.lastKey = keyNo + 1 == c->keyCount();
  advanceRun(reader, error);
}

void chain::advanceRunAcross(run_reader& reader, storage_error& error) {
  for (;;) {
    // The reader's cluster is loaded each round because the chain may have let it go, or loaded
    // another, since the last word was read.
    const cluster* c = load(reader.pos, error);
    if (c == nullptr) {
      reader.has = false;
      return;
    }
    if (reader.index > reader.bottom) {
      reader.head = c->wordAt(reader.index--);
      reader.has = true;
      return;
    }
    // The run ends in this cluster unless its key continues in the next.
    const uint32_t p = reader.pos;
    if (!reader.lastKey || p + 1 >= chainLength || !key_equal(startKey(p + 1), finKey(p))) {
      reader.has = false;
      return;
    }
    c = load(p + 1, error);
    if (c == nullptr) {
      reader.has = false;
      return;
    }
    reader.pos = p + 1;
    // In the next cluster the run is entry 0. If that is the cluster's only key, the run may go on
    // again, so lastKey stays true. The loop then reads the first word from there.
    reader.index = c->runTop(0);
    reader.bottom = c->runBottom(0);
    reader.lastKey = c->keyCount() == 1;
  }
}
