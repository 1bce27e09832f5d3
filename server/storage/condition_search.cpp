// Runs one elementary test on its index: seeks to the first key the test can
// match, walks the counting keys while they match, and unites the documents
// of every visited key. The search is always ended, also on failure.
#include "storage/condition_search.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/texts.h"
#include "lang/errors.h"
#include "storage/disk_or_memory_error.h"
#include "storage/merge_index.h"

namespace {

// Below this many numbers a comparison sort is as quick as the radix sort.
constexpr size_t kRadixSortFrom = 512;

// Sorts 32-bit numbers by three counting passes over 11-bit digits, the
// least significant first; a digit that every number shares is skipped.
void radixSort(std::vector<uint32_t>& numbers) {
  constexpr int kDigitBits = 11;
  constexpr uint32_t kDigits = uint32_t{1} << kDigitBits;
  const size_t n = numbers.size();
  std::vector<uint32_t> spare(n);
  for (int shift = 0; shift < 32; shift += kDigitBits) {
    std::array<uint32_t, kDigits> start{};
    for (uint32_t number : numbers) ++start[(number >> shift) & (kDigits - 1)];
    if (start[(numbers[0] >> shift) & (kDigits - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t& s : start) sum += std::exchange(s, sum);
    for (uint32_t number : numbers) spare[start[(number >> shift) & (kDigits - 1)]++] = number;
    numbers.swap(spare);
  }
}

// A run whose largest number is below kBitmapDensity times its size is
// sorted through a bitmap over the document numbers instead: one bit set per
// number and one pass over the words, duplicates falling out on their own.
// The bitmap then takes at most kBitmapDensity / 8 bytes per number, no more
// than the radix sort's spare copy.
constexpr size_t kBitmapDensity = 32;

void bitmapSort(std::vector<uint32_t>& numbers, uint32_t largest) {
  std::vector<uint64_t> bits(size_t{largest} / 64 + 1);
  for (uint32_t number : numbers) bits[number >> 6] |= uint64_t{1} << (number & 63);
  size_t n = 0;
  for (size_t w = 0; w < bits.size(); ++w) {
    for (uint64_t word = bits[w]; word != 0; word &= word - 1) {
      numbers[n++] = static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(word)));
    }
  }
  numbers.resize(n);
}

}  // namespace

void DocumentGatherer::add(const uint32_t* numbers, uint32_t count) {
  if (count == 0) return;
  const bool continues = pending_.empty() || numbers[0] > pending_.back();
  // A run that is still ascending grows on: it needs no sorting, and the
  // documents of one key arrive ascending.
  if (pending_.size() >= kRun && !(ascending_ && continues)) closeRun();
  if (!pending_.empty() && !continues) ascending_ = false;
  for (uint32_t i = 1; i < count && ascending_; ++i) {
    if (numbers[i] <= numbers[i - 1]) ascending_ = false;
  }
  pending_.insert(pending_.end(), numbers, numbers + count);
  largest_ = std::max(largest_, numbers[count - 1]);
}

DocumentNumbersList DocumentGatherer::take() {
  if (!joined_) {
    sortRun();
    DocumentNumbersList list(std::move(pending_));
    pending_ = std::vector<uint32_t>();
    ascending_ = true;
    largest_ = 0;
    return list;
  }
  closeRun();
  joined_ = false;
  return joiner_.take();
}

void DocumentGatherer::sortRun() {
  if (ascending_) return;
  if (largest_ / kBitmapDensity < pending_.size()) {
    bitmapSort(pending_, largest_);
    return;
  }
  if (pending_.size() >= kRadixSortFrom) {
    radixSort(pending_);
  } else {
    std::sort(pending_.begin(), pending_.end());
  }
  pending_.erase(std::unique(pending_.begin(), pending_.end()), pending_.end());
}

void DocumentGatherer::closeRun() {
  if (pending_.empty()) return;
  sortRun();
  joiner_.add(DocumentNumbersList(std::move(pending_)));
  joined_ = true;
  pending_ = std::vector<uint32_t>();
  ascending_ = true;
  largest_ = 0;
}

namespace {

using texts::oem;

constexpr uint32_t kBatch = 1024;

void makeSearchKey(const ConditionTest& test, ConstString value, key_buffer& key) {
  if (makeKey(test.field->type, value, key) != value_ok) {
    throw SemanticError(oem(texts::kDocValue) + std::string(value) +
                        oem(texts::kNotOfFieldOrIndexType) + test.index->qualifiedName());
  }
}

// One search over the index: its storage error code becomes the request's
// failure, and the destructor ends a started search.
class IndexWalk {
 public:
  explicit IndexWalk(merge_index& index) : index_(index) {}
  ~IndexWalk() {
    if (started_) index_.endSearch();
  }
  IndexWalk(const IndexWalk&) = delete;
  IndexWalk& operator=(const IndexWalk&) = delete;

  // Answers of seekForward: 0 equal, 1 begins with the key, 2 greater, 3 none.
  int seek(key_ptr key, int mode) {
    started_ = true;
    const int answer = index_.seekForward(key, mode, error_);
    check();
    return answer;
  }
  // True when the index has no counting key.
  bool seekFirst(int mode) {
    started_ = true;
    const bool atEnd = index_.seekFirst(mode, error_);
    check();
    return atEnd;
  }
  // True at the end.
  bool next() {
    const bool atEnd = index_.searchNext(error_);
    check();
    return atEnd;
  }
  key_ptr key() const { return index_.currentKey(); }

  // Gives every counting document of the current key to the gatherer, a
  // batch at a time.
  void collect(DocumentGatherer& gatherer) {
    std::array<uint32_t, kBatch> batch;
    uint32_t count = 0;
    do {
      count = index_.collectDocuments(batch.data(), kBatch, error_);
      check();
      gatherer.add(batch.data(), count);
    } while (count == kBatch);
  }

 private:
  void check() const {
    if (error_ != em_no_errors) throw DiskOrMemoryError(oem(texts::kIndexError));
  }

  merge_index& index_;
  storage_error error_ = em_no_errors;
  bool started_ = false;
};

// Collects the current key and the following ones while `matches` holds.
template <class Matches>
void collectWhile(IndexWalk& walk, bool atEnd, DocumentGatherer& gatherer, Matches matches) {
  while (!atEnd && matches(walk.key())) {
    walk.collect(gatherer);
    atEnd = walk.next();
  }
}

}  // namespace

DocumentNumbersList runConditionTest(const ConditionTest& test, int mode) {
  key_buffer key;
  makeSearchKey(test, test.value, key);
  key_buffer upper;
  if (test.op == ConditionOperator::range) makeSearchKey(test, test.upper, upper);
  // The keys equal to the value run from `low` to `k`: one key, except
  // where an index written by an earlier server holds two for one value.
  const key_ptr k = key.key();
  const key_ptr low = lowestEqualKey(test.field->type, k);
  auto equal = [&](key_ptr c) { return key_compare(c, low) >= 0 && key_compare(c, k) <= 0; };

  DocumentGatherer gatherer;
  IndexWalk walk(*test.index->index);
  switch (test.op) {
    case ConditionOperator::eq: {
      // The walk stops on `k` rather than stepping past it: a step may pass
      // many keys that do not count.
      bool atEnd = walk.seek(low, mode) == 3;
      while (!atEnd && key_compare(walk.key(), k) <= 0) {
        walk.collect(gatherer);
        if (key_equal(walk.key(), k)) break;
        atEnd = walk.next();
      }
      break;
    }
    case ConditionOperator::lt:
      collectWhile(walk, walk.seekFirst(mode), gatherer,
                   [&](key_ptr c) { return key_compare(c, low) < 0; });
      break;
    case ConditionOperator::le:
      collectWhile(walk, walk.seekFirst(mode), gatherer,
                   [&](key_ptr c) { return key_compare(c, k) <= 0; });
      break;
    case ConditionOperator::ne:
      for (bool atEnd = walk.seekFirst(mode); !atEnd; atEnd = walk.next()) {
        if (!equal(walk.key())) walk.collect(gatherer);
      }
      break;
    case ConditionOperator::ge:
      collectWhile(walk, walk.seek(low, mode) == 3, gatherer, [](key_ptr) { return true; });
      break;
    case ConditionOperator::gt: {
      const int answer = walk.seek(k, mode);
      bool atEnd = answer == 3;
      if (answer == 0) atEnd = walk.next();
      collectWhile(walk, atEnd, gatherer, [](key_ptr) { return true; });
      break;
    }
    case ConditionOperator::prefix:
      collectWhile(walk, walk.seek(k, mode) == 3, gatherer, [&](key_ptr c) {
        const int order = key_prefix_compare(c, k);
        return order == 0 || order == 1;
      });
      break;
    case ConditionOperator::range: {
      const key_ptr u = upper.key();
      collectWhile(walk, walk.seek(low, mode) == 3, gatherer,
                   [&](key_ptr c) { return key_compare(c, u) <= 0; });
      break;
    }
  }
  return gatherer.take();
}
