// Merge container: resumable pairwise merge of two chains, one output
// cluster per step.
#include "storage/merge_container.h"

#include "storage/invariant.h"
#include "storage/merge_index.h"

namespace {
// An output cluster is complete when less room than one more maximal entry
// (a 255-byte key with its two length bytes and one word) remains.
constexpr uint32_t kOutputReserve = 2 + max_key_length + 4;
}  // namespace

merge_container::merge_container(merge_index& index, uint32_t c1) : mi(index) {
  STORAGE_INVARIANT(c1 + 1 < mi.data.size());
  point.c1 = c1;
  point.c2 = c1 + 1;
  out = std::make_unique<chain>(&mi.data_file, mi.clusterLength_);
  mi.data[point.c1]->inMerge = true;
  mi.data[point.c2]->inMerge = true;
}

merge_container::merge_container(merge_index& index, const resume_point& resume,
                                 std::unique_ptr<chain> output)
    : mi(index), point(resume), out(std::move(output)) {
  STORAGE_INVARIANT(point.c2 == point.c1 + 1 && point.c2 < mi.data.size());
  mi.data[point.c1]->inMerge = true;
  mi.data[point.c2]->inMerge = true;
}

void merge_container::chainRemoved(uint32_t removed) {
  STORAGE_INVARIANT(point.c1 != removed && point.c2 != removed);
  if (point.c1 > removed) {
    --point.c1;
    --point.c2;
  }
}

uint64_t merge_container::clustersToRead() const {
  return uint64_t{mi.data[point.c1]->length() - point.pos[0]} +
         (mi.data[point.c2]->length() - point.pos[1]);
}

void merge_container::load(int s, storage_error& error) {
  source& x = src[s];
  x.ch = mi.data[s == 0 ? point.c1 : point.c2].get();
  x.pos = point.pos[s];
  x.c = nullptr;
  x.key = keyMax;
  if (x.pos >= x.ch->length()) return;
  x.c = x.ch->load(x.pos, error);
  if (x.c == nullptr) return;
  const uint32_t top = x.c->topIndex();
  if (point.dataOffset[s] == 0) {  // nothing read from this cluster yet
    x.keyNo = 0;
    x.data = x.c->wordAt(top);
    x.next = top - 1;
    x.key = x.c->keyAt(0);
    return;
  }
  // Resume where the catalog says: the key, and the words consumed so far.
  const uint32_t words = top - x.c->runBottom(x.c->keyCount() - 1);
  x.keyNo = x.c->keyNumberAt(cluster_header_size + point.keyOffset[s]);
  if (x.keyNo == x.c->keyCount() || point.dataOffset[s] > words) {
    error = em_bad_format;
    return;
  }
  const uint32_t last = top + 1 - point.dataOffset[s];  // index of the current word
  if (last > x.c->runTop(x.keyNo) || last <= x.c->runBottom(x.keyNo) ||
      x.c->wordAt(last) != point.data[s]) {
    error = em_bad_format;
    return;
  }
  x.next = last - 1;
  x.data = point.data[s];
  x.key = x.c->keyAt(x.keyNo);
}

void merge_container::store(int s) {
  const source& x = src[s];
  if (x.key == keyMax) {
    point.pos[s] = x.ch->length();
    point.keyOffset[s] = point.dataOffset[s] = point.data[s] = 0;
    return;
  }
  point.pos[s] = x.pos;
  point.keyOffset[s] = x.c->keyOffset(x.keyNo) - cluster_header_size;
  point.dataOffset[s] = x.c->topIndex() - x.next;
  point.data[s] = x.data;
}

void merge_container::advance(source& x, storage_error& error) {
  const cluster* c = x.c;
  const uint32_t lowest = c->runBottom(c->keyCount() - 1);
  if (x.next > lowest) {
    if (x.keyNo + 1 < c->keyCount() && x.next == c->runTop(x.keyNo + 1)) ++x.keyNo;
    x.data = c->wordAt(x.next--);
    x.key = c->keyAt(x.keyNo);
    return;
  }
  // The cluster is used up: the next one either continues the key or
  // starts the next one; its first key is the current key either way.
  ++x.pos;
  if (x.pos >= x.ch->length()) {
    x.c = nullptr;
    x.key = keyMax;
    return;
  }
  x.c = x.ch->load(x.pos, error);
  if (x.c == nullptr) {
    x.key = keyMax;
    return;
  }
  x.keyNo = 0;
  x.data = x.c->wordAt(x.c->topIndex());
  x.next = x.c->topIndex() - 1;
  x.key = x.c->keyAt(0);
}

void merge_container::emit(key_ptr key, uint32_t word) {
  cluster& o = mi.buffer;
  if (point.newKey) {
    STORAGE_INVARIANT(o.isEmpty() ? out->length() == 0 ||
                                        key_compare(key, out->finKey(out->length() - 1)) > 0
                                  : key_compare(key, o.lastKey()) > 0);
    o.appendKey(key, word | run_start_bit);
    point.newKey = 0;
  } else if (o.isEmpty()) {  // the run continues from the previous cluster
    STORAGE_INVARIANT(out->length() > 0 && key_equal(key, out->finKey(out->length() - 1)));
    o.appendKey(key, word);
  } else {
    STORAGE_INVARIANT(key_equal(key, o.lastKey()));
    o.appendWord(word);
  }
}

void merge_container::writeOutput(storage_error& error) {
  cluster& o = mi.buffer;
  const uint32_t number = mi.data_map.allocate(mi.data_file, error);
  if (error != em_no_errors) return;
  out->addCluster(number, o.firstKey(), o.lastKey());
  mi.data_file.writeCluster(o, number, error);
  o.clear();
}

void merge_container::step(storage_error& error) {
  cluster& o = mi.buffer;
  o.clear();
  source& a = src[0];  // older
  source& b = src[1];  // newer
  // Within a run of words neither source moves to another key, so the order
  // of the two keys is compared again only when one of them moved.
  uint32_t posA = ~0u, keyA = 0, posB = ~0u, keyB = 0;
  int c = 0;
  while (a.key != keyMax || b.key != keyMax) {
    const bool moved = a.pos != posA || a.keyNo != keyA || b.pos != posB || b.keyNo != keyB;
    if (moved) {
      c = key_compare(a.key, b.key);
      posA = a.pos;
      keyA = a.keyNo;
      posB = b.pos;
      keyB = b.keyNo;
    }
    bool takeA = false, takeB = false;
    if (c < 0) {
      takeA = true;
    } else if (c > 0) {
      takeB = true;
    } else {
      const uint32_t da = a.data >> 1, db = b.data >> 1;
      takeA = da <= db;
      takeB = db <= da;  // the same document in both: the newer entry wins
    }
    emit(takeB ? b.key : a.key, takeB ? b.data : a.data);
    if (takeA) advance(a, error);
    if (takeB) advance(b, error);
    if (error != em_no_errors) return;
    // The key just written is still current in a source that did not move.
    const bool stayed = a.pos == posA && a.keyNo == keyA && b.pos == posB && b.keyNo == keyB;
    if (!stayed) {
      const key_ptr last = o.lastKey();
      if (!key_equal(a.key, last) && !key_equal(b.key, last)) point.newKey = 1;
    }
    if (o.freeBytes() < kOutputReserve) {
      writeOutput(error);
      return;
    }
  }
  done = true;
  if (!o.isEmpty()) writeOutput(error);
}

uint32_t merge_container::run(uint32_t budget, storage_error& error) {
  load(0, error);
  if (error == em_no_errors) load(1, error);
  uint32_t used = 0;
  while (error == em_no_errors && used < budget && !done) {
    step(error);
    ++used;
  }
  if (error == em_no_errors) {
    store(0);
    store(1);
  }
  mi.data[point.c1]->releaseCluster();
  mi.data[point.c2]->releaseCluster();
  return used;
}
