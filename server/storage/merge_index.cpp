// Merge index: creation, opening, adding, the merge policy with its budget,
// optimization, the two commit phases and closing.
#include "storage/merge_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "storage/block_io.h"
#include "storage/invariant.h"
#include "storage/merge_container.h"

namespace {

// Info block fields (u32 at these byte offsets; the rest of the block is 0).
constexpr uint32_t kInfoClusterLength = 0;
constexpr uint32_t kInfoMultiplier = 4;
constexpr uint32_t kInfoFirstCatalog = 8;

uint32_t infoField(const uint8_t* block, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, block + offset, 4);
  return v;
}

bool isClusterLength(uint32_t length) {
  return std::has_single_bit(length) && length >= min_cluster_length &&
         length <= max_cluster_length;
}

}  // namespace

merge_index::merge_index() = default;

merge_index::~merge_index() { freeAll(); }

void merge_index::freeAll() {
  merges.clear();
  data.clear();
  saved.clear();
  marks.clear();
  searched.clear();
  poolParts.clear();
  checking.lanes.clear();
  collecting.lanes.clear();
  pool.destroy();
  if (buffer.isAllocated()) buffer.releaseBuffer();
  if (hbuf != nullptr) release(hbuf);
  current_key = keyMin;
}

bool merge_index::prepare(uint32_t length, storage_error& error) {
  clusterLength_ = length;
  pool.create(length, error);
  if (error == em_no_errors) buffer.allocate(length, error);
  if (error == em_no_errors) hbuf = static_cast<uint8_t*>(allocate(buffer_size, error));
  return error == em_no_errors;
}

void merge_index::create(const std::string& path, uint32_t length, uint32_t multiplier,
                         storage_error& error) {
  STORAGE_INVARIANT(state_ == state_closed && error == em_no_errors);
  STORAGE_INVARIANT(isClusterLength(length));
  STORAGE_INVARIANT(multiplier >= min_merge_multiplier && multiplier <= max_merge_multiplier);
  guardMemory(error, [&] {
    data_file.open(path, true, length, error);
    if (error != em_no_errors) return;
    mergeMultiplier_ = multiplier;
    if (!prepare(length, error)) return;
    data_map.reset(0, &data_file);
    changed = true;
    state_ = state_neutral;
    commitStart(error);
    if (error == em_no_errors) commitFinish(error);
  });
}

// Reads the info block that counts into hbuf and makes the other blocks
// equal to it. Without `recover` that is block 0, which must equal block 1.
// With `recover` (a commit was interrupted) it is the last finished commit:
// block 2, or block 3 when the two differ, because the second commit phase
// makes block 2 durable before it writes block 3, so a difference means
// block 3 still holds the previous commit. The blocks are repaired in stages,
// each durable before the next, so that an interrupted repair leaves blocks
// from which the same choice is made again.
bool merge_index::takeInfoBlock(bool recover, uint8_t* other, storage_error& error) {
  const uint32_t first = recover ? 2 : 0;
  data_file.readInfo(hbuf, first, error);
  if (error == em_no_errors) data_file.readInfo(other, first + 1, error);
  if (error != em_no_errors) return false;
  std::vector<uint32_t> repairFirst, repairThen;
  if (std::memcmp(hbuf, other, buffer_size) != 0) {
    if (!recover) {
      error = em_bad_format;
      return false;
    }
    std::memcpy(hbuf, other, buffer_size);
    repairFirst.push_back(2);
  }
  const uint32_t partners[2] = {recover ? 0u : 2u, recover ? 1u : 3u};
  for (uint32_t n : partners) {
    data_file.readInfo(other, n, error);
    if (error != em_no_errors) return false;
    if (std::memcmp(hbuf, other, buffer_size) != 0) repairThen.push_back(n);
  }
  const uint32_t multiplier = infoField(hbuf, kInfoMultiplier);
  if (infoField(hbuf, kInfoClusterLength) != data_file.length() ||
      multiplier < min_merge_multiplier || multiplier > max_merge_multiplier ||
      infoField(hbuf, kInfoFirstCatalog) >= data_file.clusterCount()) {
    error = em_bad_format;
    return false;
  }
  for (const std::vector<uint32_t>* stage : {&repairFirst, &repairThen}) {
    if (stage->empty()) continue;
    for (uint32_t n : *stage) {
      data_file.writeInfo(hbuf, n, error);
      if (error != em_no_errors) return false;
    }
    data_file.sync(error);
    if (error != em_no_errors) return false;
  }
  return true;
}

void merge_index::open(const std::string& path, bool recover, storage_error& error) {
  STORAGE_INVARIANT(state_ == state_closed && error == em_no_errors);
  guardMemory(error, [&] {
    uint32_t length = 0;
    data_file.open(path, false, length, error);
    if (error != em_no_errors) return;
    if (!isClusterLength(length)) {
      error = em_bad_format;
      return;
    }
    if (!prepare(length, error)) return;
    uint8_t* other = static_cast<uint8_t*>(allocate(buffer_size, error));
    if (other == nullptr) return;
    if (!takeInfoBlock(recover, other, error)) {
      release(other);
      return;
    }
    release(other);
    mergeMultiplier_ = infoField(hbuf, kInfoMultiplier);
    const uint32_t catalog = infoField(hbuf, kInfoFirstCatalog);
    data_map.reset(data_file.clusterCount(), &data_file);
    readCatalog(catalog, error);
    if (error != em_no_errors) return;
    marks.assign(data.size(), 0);
    saveCommittedChains();
    data_map.pushFreeClusters();
    changed = false;
    state_ = state_after_commit;
  });
}

void merge_index::saveCommittedChains() {
  // The output chains of the merges in progress belong to the commit too:
  // resuming a merge after a restart appends to them.
  for (const auto& c : data) saved.push_back(c->clusterNumbers());
  for (const auto& m : merges) saved.push_back(m->output().clusterNumbers());
  for (const auto& numbers : saved) data_map.retain(numbers);
}

void merge_index::add(key_ptr key, uint32_t word, storage_error& error) {
  STORAGE_INVARIANT(isIdle() && !isSentinel(key));
  if (word >= 2 * max_document_count) {
    error = em_number_too_large;
    return;
  }
  guardMemory(error, [&] {
    state_ = state_neutral;
    changed = true;
    if (pool.insert(key, word)) writePoolOut(error);
  });
}

void merge_index::add(key_batch& batch, storage_error& error) {
  STORAGE_INVARIANT(isIdle());
  for (uint32_t i = 0; i < batch.count(); ++i) {
    if (batch.wordAt(i) >= 2 * max_document_count) {
      error = em_number_too_large;
      return;
    }
  }
  if (batch.isEmpty()) return;
  guardMemory(error, [&] {
    state_ = state_neutral;
    changed = true;
    batch.sort();
    // The batch goes into the pool in pieces that fit its room; a piece
    // holds at least one entry of one word.
    const uint32_t n = batch.count();
    uint32_t i = 0;
    while (i < n) {
      const uint32_t room = pool.room();
      runBuffer.clear();
      size_t lastWord = 0;
      for (; i < n; ++i) {
        const key_ptr key = batch.keyAt(i);
        const bool newKey = runBuffer.empty() || !batch.sameKeyAsPrevious(i);
        const size_t need = newKey ? key[0] + 6u : 4u;
        if (!runBuffer.empty() && runBuffer.size() + need > room) break;
        if (newKey) {
          if (!runBuffer.empty()) runBuffer[lastWord + 3] |= 0x80;
          runBuffer.insert(runBuffer.end(), key, key + key[0] + 1);
          runBuffer.push_back(key[0]);
        }
        const uint32_t word = batch.wordAt(i);
        lastWord = runBuffer.size();
        runBuffer.insert(runBuffer.end(), reinterpret_cast<const uint8_t*>(&word),
                         reinterpret_cast<const uint8_t*>(&word) + 4);
      }
      runBuffer[lastWord + 3] |= 0x80;  // bit 31 of the little-endian word
      if (pool.insertRun(runBuffer.data(), static_cast<uint32_t>(runBuffer.size()))) {
        writePoolOut(error);
        if (error != em_no_errors) return;
      }
    }
  });
}

void merge_index::writePoolOut(storage_error& error) {
  // The pool is empty afterwards: its view and the view's memory go.
  poolParts.clear();
  if (!pool.hasTemporaryRun()) {
    if (pool.isEmpty()) return;
    pool.pourOut();
  }
  buffer.clear();
  pool.moveTemporaryRunTo(buffer);
  const uint32_t number = data_map.allocate(data_file, error);
  if (error != em_no_errors) return;
  auto one = std::make_unique<chain>(&data_file, clusterLength_, 1);
  one->addCluster(number, buffer.firstKey(), buffer.lastKey());
  data_file.writeCluster(buffer, number, error);
  if (error != em_no_errors) {
    data_map.release(number);
    return;
  }
  data.push_back(std::move(one));
  marks.push_back(0);
  spendMergeWork(mergeBudget(), error);
}

uint32_t merge_index::chainLevel(uint32_t clusters) const {
  uint32_t level = 0;
  for (uint64_t power = mergeMultiplier_; power <= clusters; power *= mergeMultiplier_) ++level;
  return level;
}

uint32_t merge_index::mergeBudget() const {
  uint64_t total = 0;
  for (const auto& c : data) total += c->length();
  uint32_t l = 0;  // the largest l with multiplier^l <= total
  for (uint64_t power = mergeMultiplier_; power <= total; power *= mergeMultiplier_) ++l;
  return (l + 2) * (mergeMultiplier_ - 1);
}

void merge_index::startMerge(uint32_t c1) {
  merges.push_back(std::make_unique<merge_container>(*this, c1));
}

uint32_t merge_index::spendMergeWork(uint32_t budget, storage_error& error) {
  while (budget > 0) {
    const uint64_t toRead = merges.empty() ? 1000000000u : merges.back()->clustersToRead();
    // The neighbouring pair of equal level with the smallest total length.
    int64_t best = -1;
    uint64_t bestTotal = 0;
    for (size_t i = 0; i + 1 < data.size(); ++i) {
      const chain& a = *data[i];
      const chain& b = *data[i + 1];
      if (a.inMerge || b.inMerge || chainLevel(a.length()) != chainLevel(b.length())) continue;
      const uint64_t total = uint64_t{a.length()} + b.length();
      if (total < toRead && (best < 0 || total < bestTotal)) {
        best = static_cast<int64_t>(i);
        bestTotal = total;
      }
    }
    if (merges.empty() && best < 0) return budget;
    if (best >= 0) startMerge(static_cast<uint32_t>(best));
    budget -= merges.back()->run(budget, error);
    if (error != em_no_errors) return 0;
    if (merges.back()->isDone()) finishMerge(error);
    if (error != em_no_errors) return 0;
  }
  return 0;
}

void merge_index::finishMerge(storage_error&) {
  std::unique_ptr<merge_container> m = std::move(merges.back());
  merges.pop_back();
  const uint32_t c1 = m->c1(), c2 = m->c2();
  data_map.release(data[c1]->clusterNumbers());
  data_map.release(data[c2]->clusterNumbers());
  data[c1] = m->takeOutput();
  data.erase(data.begin() + c2);
  marks.erase(marks.begin() + c2);
  for (auto& other : merges) other->chainRemoved(c2);
  changed = true;
}

bool merge_index::optimizeStep(storage_error& error) {
  STORAGE_INVARIANT(isIdle());
  state_ = state_neutral;
  return guardMemory(error, [&]() -> bool {
    writePoolOut(error);
    if (error != em_no_errors || data.empty()) return error == em_no_errors;
    uint32_t left = spendMergeWork(mergeBudget(), error);
    if (error != em_no_errors || left == 0) return false;
    // The policy found nothing: merge the two newest chains.
    while (left > 0 && data.size() > 1) {
      if (merges.empty()) startMerge(static_cast<uint32_t>(data.size() - 2));
      left -= merges.back()->run(left, error);
      if (error != em_no_errors) return false;
      if (merges.back()->isDone()) finishMerge(error);
    }
    return data.size() <= 1 && merges.empty();
  });
}

void merge_index::commitStart(storage_error& error) {
  STORAGE_INVARIANT(isIdle());
  guardMemory(error, [&] {
    if (changed) {
      writePoolOut(error);
      if (error != em_no_errors) return;
      data_map.markPreviousCatalog();
      uint32_t first = 0;
      writeCatalog(first, error);
      if (error != em_no_errors) return;
      std::memset(hbuf, 0, buffer_size);
      std::memcpy(hbuf + kInfoClusterLength, &clusterLength_, 4);
      std::memcpy(hbuf + kInfoMultiplier, &mergeMultiplier_, 4);
      std::memcpy(hbuf + kInfoFirstCatalog, &first, 4);
      data_file.writeInfo(hbuf, 0, error);
      if (error == em_no_errors) data_file.writeInfo(hbuf, 1, error);
      if (error == em_no_errors) data_file.sync(error);
      if (error != em_no_errors) return;
    }
    state_ = state_in_commit;
  });
}

void merge_index::commitFinish(storage_error& error) {
  STORAGE_INVARIANT(state_ == state_in_commit);
  if (!changed) {
    state_ = state_after_commit;
    return;
  }
  guardMemory(error, [&] {
    // Block 2 is durable before block 3 is written: a recovery that finds
    // them different knows that block 3 still holds the previous commit.
    data_file.writeInfo(hbuf, 2, error);
    if (error == em_no_errors) data_file.sync(error);
    if (error == em_no_errors) data_file.writeInfo(hbuf, 3, error);
    if (error == em_no_errors) data_file.sync(error);
    if (error != em_no_errors) return;
    data_map.freePreviousCatalog();
    for (const auto& numbers : saved) data_map.release(numbers);
    saved.clear();
    saveCommittedChains();
    changed = false;
    state_ = state_after_commit;
  });
}

void merge_index::close() {
  STORAGE_INVARIANT(state_ == state_after_commit);
  freeAll();
  data_file.close();
  state_ = state_closed;
}
