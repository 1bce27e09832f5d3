// Index search: seeks and steps over the merged keys of all chains, the
// counting test of a key in the search mode, document collection, and the
// key listings.
//
// While a search runs forward, every chain that does not hold the current
// key stands on its first key after it; running backward, on its last key
// before it. The chains holding the current key are marked; the others that
// stand on a key wait in a heap ordered by that key, so that the next key is
// the heap's top. Changing direction first steps the unmarked chains across
// the current key and orders the heap anew.
#include "storage/index_search.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "storage/invariant.h"
#include "storage/merge_index.h"

void appendKeyLine(key_ptr key, FieldType type, StringBuffer& out) {
  const std::string text = keyText(key, type);
  out += '#';
  appendDecimal(out, text.size());
  out += '#';
  out += text;
  out += "#\r\n";
}

namespace {

// Whether a document's deciding entry counts in a mode.
bool entryCounts(uint32_t word, int mode) {
  const bool removed = (word & 1) != 0;
  return (mode >= 0 && !removed) || (mode <= 0 && removed);
}

}  // namespace

void merge_index::doc_walk::start(merge_index& mi, storage_error& error) {
  lanes.clear();
  alone = nullptr;
  for (uint32_t i : mi.marked) {
    if (error != em_no_errors) break;
    lanes.push_back(lane{i, {}});
    mi.searched[i]->startRun(lanes.back().reader, error);
  }
}

bool merge_index::doc_walk::next(merge_index& mi, uint32_t& word, storage_error& error) {
  if (alone != nullptr && alone->reader.has && (alone->reader.head >> 1) < bound) {
    // Within a run a document's first word decides; later ones are skipped.
    chain& c = *mi.searched[alone->chainIndex];
    word = alone->reader.head;
    do {
      c.advanceRun(alone->reader, error);
    } while (alone->reader.has && (alone->reader.head >> 1) == (word >> 1) && error == em_no_errors);
    return error == em_no_errors;
  }
  return nextAcrossLanes(mi, word, error);
}

bool merge_index::doc_walk::nextAcrossLanes(merge_index& mi, uint32_t& word, storage_error& error) {
  alone = nullptr;
  uint32_t smallest = 0xFFFFFFFFu;
  uint32_t second = 0xFFFFFFFFu;
  lane* holder = nullptr;
  uint32_t holders = 0;
  for (lane& l : lanes) {
    if (!l.reader.has) continue;
    const uint32_t document = l.reader.head >> 1;
    if (document < smallest) {
      second = smallest;
      smallest = document;
      holder = &l;
      holders = 1;
    } else if (document == smallest) {
      ++holders;
    } else if (document < second) {
      second = document;
    }
  }
  if (holder == nullptr) return false;
  if (holders == 1) {
    alone = holder;
    bound = second;
    return next(mi, word, error);
  }
  // Lanes are ordered oldest first: the last one with the document decides.
  for (lane& l : lanes) {
    bool seen = false;
    while (l.reader.has && (l.reader.head >> 1) == smallest && error == em_no_errors) {
      if (!seen) word = l.reader.head;
      seen = true;
      mi.searched[l.chainIndex]->advanceRun(l.reader, error);
    }
  }
  return error == em_no_errors;
}

bool merge_index::keyCounts(storage_error& error) {
  checkedWordHeld = false;
  if (mode == 0) return true;
  checking.start(*this, error);
  uint32_t word = 0;
  while (checking.next(*this, word, error)) {
    if (entryCounts(word, mode)) {
      checkedWordHeld = true;
      checkedWord = word;
      return true;
    }
  }
  return false;
}

void merge_index::beginSearch(int searchMode, storage_error& error) {
  STORAGE_INVARIANT(isIdle());
  STORAGE_INVARIANT(searchMode >= -1 && searchMode <= 1);
  // The search runs from here on, also when writing the pool out fails, so
  // that the caller always ends it.
  state_ = state_in_forward_search;
  mode = searchMode;
  current_key = keyMin;
  collectStarted = false;
  checkedWordHeld = false;
  // A temporary run left behind by a write-out that failed is written out
  // now, as before. That adds a chain and may finish merges, which replace
  // chains: the list of searched chains is taken after it.
  if (pool.hasTemporaryRun()) writePoolOut(error);
  searched.clear();
  for (const auto& c : data) searched.push_back(c.get());
  if (error == em_no_errors) viewPool(error);
  marks.assign(searched.size(), 0);
  marked.clear();
  heap.clear();
}

void merge_index::viewPool(storage_error& error) {
  if (pool.isEmpty()) return;
  const uint32_t levels = pool.levelCount();
  const uint32_t small = std::min(levels, kSmallPoolLevels);
  poolParts.resize(1 + levels - small);
  for (uint32_t p = static_cast<uint32_t>(poolParts.size()); p-- > 0;) {
    const uint32_t first = p == 0 ? 0 : small + p - 1;
    const uint32_t end = p == 0 ? small : first + 1;
    uint64_t stamp = 0;
    uint32_t bytes = 0;
    for (uint32_t i = first; i < end; ++i) {
      if (pool.levelBytes(i) == 0) continue;
      stamp = std::max(stamp, pool.levelStamp(i));
      bytes += pool.levelBytes(i);
    }
    pool_part& part = poolParts[p];
    if (stamp != part.stamp) {
      rebuildPoolPart(part, first, end, stamp, bytes, error);
      if (error != em_no_errors) return;
    }
    if (part.ch) searched.push_back(part.ch.get());
  }
}

void merge_index::rebuildPoolPart(pool_part& part, uint32_t first, uint32_t end, uint64_t stamp,
                                  uint32_t bytes, storage_error& error) {
  part.stamp = stamp;
  part.ch.reset();
  // The entries take as many bytes in cluster form as in the levels (or
  // fewer, merged); buffers are whole multiples of the smallest cluster.
  const uint32_t length =
      (bytes + cluster_header_size + min_cluster_length - 1) / min_cluster_length * min_cluster_length;
  if (bytes == 0 || (part.view && (part.view->length() < length || part.view->length() > 2 * length))) {
    part.view.reset();
  }
  if (bytes == 0) return;
  if (part.view) {
    part.view->clear();
  } else {
    auto view = std::make_shared<cluster>();
    view->allocate(length, error);
    if (error == em_no_errors) part.view = std::move(view);
  }
  if (error == em_no_errors) {
    // Part 0 merges the small levels; any other part is one level.
    if (first == 0) pool.copyLevelsTo(*part.view, end);
    else pool.copyLevelTo(first, *part.view);
    part.view->indexWritten(error);
  }
  if (error != em_no_errors) {
    // Built again by the next search.
    part.stamp = ~uint64_t{0};
    part.view.reset();
    return;
  }
  part.ch = std::make_unique<chain>(part.view);
}

bool merge_index::heapAbove(uint32_t a, uint32_t b) const {
  // std::*_heap keep the greatest element on top: "b above a" is a < b.
  const int order = key_compare(searched[a]->currentKey(), searched[b]->currentKey());
  return state_ == state_in_backward_search ? order < 0 : order > 0;
}

void merge_index::rebuildHeap() {
  heap.clear();
  for (uint32_t i = 0; i < searched.size(); ++i) {
    if (!isSentinel(searched[i]->currentKey())) heap.push_back(i);
  }
  std::make_heap(heap.begin(), heap.end(), [this](uint32_t a, uint32_t b) { return heapAbove(a, b); });
}

void merge_index::pushChain(uint32_t i) {
  if (isSentinel(searched[i]->currentKey())) return;
  heap.push_back(i);
  std::push_heap(heap.begin(), heap.end(), [this](uint32_t a, uint32_t b) { return heapAbove(a, b); });
}

void merge_index::takeTopKey() {
  for (uint32_t i : marked) marks[i] = 0;
  marked.clear();
  collectStarted = false;
  checkedWordHeld = false;
  if (heap.empty()) {
    current_key = state_ == state_in_backward_search ? keyMin : keyMax;
    return;
  }
  auto above = [this](uint32_t a, uint32_t b) { return heapAbove(a, b); };
  current_key_buffer.assign(searched[heap.front()]->currentKey());
  current_key = current_key_buffer.key();
  while (!heap.empty() && key_equal(searched[heap.front()]->currentKey(), current_key)) {
    std::pop_heap(heap.begin(), heap.end(), above);
    marked.push_back(heap.back());
    marks[heap.back()] = 1;
    heap.pop_back();
  }
  // The document walks read the marked chains oldest first.
  std::sort(marked.begin(), marked.end());
}

void merge_index::stepUnmarked(bool forward, storage_error& error) {
  for (uint32_t i = 0; i < searched.size() && error == em_no_errors; ++i) {
    if (marks[i]) continue;
    if (forward) (void)searched[i]->next(error);
    else (void)searched[i]->previous(error);
  }
}

void merge_index::stepMarked(bool forward, storage_error& error) {
  for (uint32_t i : marked) {
    if (forward) (void)searched[i]->next(error);
    else (void)searched[i]->previous(error);
    if (error != em_no_errors) return;
    pushChain(i);
  }
}

int merge_index::seekForward(key_ptr key, int searchMode, storage_error& error) {
  return guardMemory(error, [&]() -> int {
    beginSearch(searchMode, error);
    if (error != em_no_errors) return 3;
    for (chain* c : searched) {
      c->seek(key, error);
      if (error != em_no_errors) return 3;
    }
    rebuildHeap();
    takeTopKey();
    if (current_key == keyMax) return 3;
    const bool counts = keyCounts(error);
    if (error != em_no_errors) return 3;
    if (!counts && searchNext(error)) return 3;
    return key_prefix_compare(current_key, key);
  });
}

bool merge_index::seekFirst(int searchMode, storage_error& error) {
  return guardMemory(error, [&]() -> bool {
    beginSearch(searchMode, error);
    if (error != em_no_errors) return true;
    for (chain* c : searched) {
      c->rewind();
      (void)c->next(error);
      if (error != em_no_errors) return true;
    }
    rebuildHeap();
    takeTopKey();
    if (current_key == keyMax) return true;
    const bool counts = keyCounts(error);
    if (error != em_no_errors) return true;
    return counts ? false : searchNext(error);
  });
}

bool merge_index::searchNext(storage_error& error) {
  STORAGE_INVARIANT(state_ == state_in_forward_search || state_ == state_in_backward_search);
  return guardMemory(error, [&]() -> bool { return step(true, error); });
}

bool merge_index::searchPrevious(storage_error& error) {
  STORAGE_INVARIANT(state_ == state_in_forward_search || state_ == state_in_backward_search);
  return guardMemory(error, [&]() -> bool { return step(false, error); });
}

bool merge_index::step(bool forward, storage_error& error) {
  const uint32_t wanted = forward ? state_in_forward_search : state_in_backward_search;
  const bool turning = state_ != wanted;
  if (turning) {
    stepUnmarked(forward, error);
    heap.clear();
  }
  state_ = wanted;
  if (error != em_no_errors) return true;
  stepMarked(forward, error);
  if (error != em_no_errors) return true;
  // After a turn every chain has moved: the heap is ordered anew.
  if (turning) rebuildHeap();
  const key_ptr edge = forward ? keyMax : keyMin;
  while (error == em_no_errors) {
    takeTopKey();
    if (current_key == edge) return true;
    if (keyCounts(error)) return false;
    if (error != em_no_errors) break;
    stepMarked(forward, error);
  }
  return true;
}

uint32_t merge_index::collectDocuments(uint32_t* numbers, uint32_t room, storage_error& error) {
  STORAGE_INVARIANT(state_ == state_in_forward_search || state_ == state_in_backward_search);
  STORAGE_INVARIANT(!isSentinel(current_key));
  return guardMemory(error, [&]() -> uint32_t {
    uint32_t n = 0;
    if (!collectStarted) {
      collectStarted = true;
      if (checkedWordHeld && room > 0) {
        std::swap(collecting, checking);
        numbers[n++] = checkedWord >> 1;
      } else {
        collecting.start(*this, error);
      }
      checkedWordHeld = false;
    }
    uint32_t word = 0;
    while (n < room && collecting.next(*this, word, error)) {
      if (entryCounts(word, mode)) numbers[n++] = word >> 1;
    }
    return n;
  });
}

void merge_index::endSearch() {
  STORAGE_INVARIANT(state_ == state_in_forward_search || state_ == state_in_backward_search);
  for (chain* c : searched) c->releaseCluster();
  searched.clear();
  current_key = keyMin;
  collectStarted = false;
  checkedWordHeld = false;
  state_ = state_neutral;
}

bool merge_index::chainsHoldEntry(key_ptr key, uint32_t documentNumber, storage_error& error) {
  STORAGE_INVARIANT(isIdle());
  STORAGE_INVARIANT(!isSentinel(key));
  const bool held = guardMemory(error, [&]() -> bool {
    for (const auto& c : data) {
      if (c->seek(key, error) != 0 || error != em_no_errors) {
        if (error != em_no_errors) return false;
        continue;
      }
      // A run holds its documents in ascending order.
      chain::run_reader reader;
      c->startRun(reader, error);
      while (reader.has && error == em_no_errors && (reader.head >> 1) < documentNumber) {
        c->advanceRun(reader, error);
      }
      if (error != em_no_errors) return false;
      if (reader.has && (reader.head >> 1) == documentNumber) return true;
    }
    return false;
  });
  for (const auto& c : data) c->releaseCluster();
  return held;
}

uint64_t merge_index::countKeys(int searchMode, storage_error& error) {
  uint64_t count = 0;
  bool atEnd = seekFirst(searchMode, error);
  while (!atEnd && error == em_no_errors) {
    ++count;
    atEnd = searchNext(error);
  }
  endSearch();
  return count;
}

void merge_index::listFrom(uint32_t skip, uint32_t count, int searchMode, FieldType type,
                           StringBuffer& out, storage_error& error) {
  STORAGE_INVARIANT(out.empty());
  if (count == 0) return;
  guardMemory(error, [&] {
    bool atEnd = seekFirst(searchMode, error);
    while (!atEnd && error == em_no_errors) {
      if (skip > 0) {
        --skip;
      } else {
        appendKeyLine(current_key, type, out);
        if (--count == 0) break;
        if (out.size() > kMaxListingBytes) error = em_listing_too_long;
      }
      atEnd = searchNext(error);
    }
  });
  endSearch();
}

ValueError merge_index::listAtKey(ConstString value, FieldType type, int searchMode,
                                  uint32_t count, StringBuffer& out, storage_error& error) {
  STORAGE_INVARIANT(out.empty());
  if (count == 0) return value_ok;
  key_buffer key;
  const ValueError conversion = makeKey(type, value, key);
  if (conversion != value_ok) return conversion;
  guardMemory(error, [&] {
    bool atEnd = seekForward(key.key(), searchMode, error) == 3;
    while (!atEnd && error == em_no_errors) {
      appendKeyLine(current_key, type, out);
      if (--count == 0) break;
      if (out.size() > kMaxListingBytes) error = em_listing_too_long;
      atEnd = searchNext(error);
    }
  });
  endSearch();
  return value_ok;
}

void merge_index::listBackward(uint32_t count, FieldType type, StringBuffer& out,
                               storage_error& error) {
  STORAGE_INVARIANT(state_ == state_in_forward_search || state_ == state_in_backward_search);
  STORAGE_INVARIANT(count >= 1 && !isSentinel(current_key));
  // The keys are met newest first and listed in ascending order, so the
  // lines are gathered and appended in reverse.
  guardMemory(error, [&] {
    std::vector<std::string> lines;
    std::string line;
    appendKeyLine(current_key, type, line);
    size_t bytes = line.size();
    lines.push_back(std::move(line));
    while (lines.size() < count && error == em_no_errors) {
      if (searchPrevious(error) || error != em_no_errors) break;
      line.clear();
      appendKeyLine(current_key, type, line);
      bytes += line.size();
      lines.push_back(std::move(line));
      if (bytes > kMaxListingBytes) error = em_listing_too_long;
    }
    if (error != em_no_errors) return;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it;
  });
}
