// The index search behind one elementary test of a condition: which keys of
// the index the test visits, and the collection of their documents in
// batches of 1,024 into one sorted list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lang/condition_parser.h"
#include "lang/document_numbers_list.h"

// Gathers the documents of the keys a test visits. Each key gives its
// numbers ascending, so a test that visits one key (or keys whose documents
// happen to follow each other) needs no sorting at all, however many
// numbers it has; otherwise the numbers are sorted, without duplicates, in
// runs of up to kRun numbers, and the runs are united by a ListJoiner. Tests that visit many keys with
// few documents each (date ranges, prefixes) so cost one sort instead of a
// joined list per key. A dense run (many numbers below a small largest one)
// is sorted through a bitmap over the document numbers.
class DocumentGatherer {
 public:
  static constexpr size_t kRun = size_t{1} << 16;

  // Adds numbers that are ascending among themselves.
  void add(const uint32_t* numbers, uint32_t count);
  // Every number added, ascending, each once; the gatherer is empty after.
  DocumentNumbersList take();

 private:
  void sortRun();
  void closeRun();

  std::vector<uint32_t> pending_;
  bool ascending_ = true;  // pending_ is strictly ascending
  uint32_t largest_ = 0;   // the largest number in pending_
  bool joined_ = false;    // the joiner holds runs
  ListJoiner joiner_;
};

// Documents that satisfy `test` on its (open) index in the search mode (+1
// current, 0 all, -1 replaced versions). A value that makes no key of the
// field's type fails with a SemanticError, an index failure with
// DiskOrMemoryError.
DocumentNumbersList runConditionTest(const ConditionTest& test, int mode);
