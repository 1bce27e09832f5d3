// Sorted document number lists: intersection, union and the slot joiner.
#include "lang/document_numbers_list.h"

#include <algorithm>
#include <stdexcept>

DocumentNumbersList DocumentNumbersList::intersect(const DocumentNumbersList& a,
                                                   const DocumentNumbersList& b) {
  // Both inputs must be sorted; set_intersection then gives a sorted result, no longer than the
  // shorter input.
  std::vector<uint32_t> out;
  out.reserve(std::min(a.numbers_.size(), b.numbers_.size()));
  std::set_intersection(a.numbers_.begin(), a.numbers_.end(), b.numbers_.begin(), b.numbers_.end(),
                        std::back_inserter(out));
  return DocumentNumbersList(std::move(out));
}

DocumentNumbersList DocumentNumbersList::unite(const DocumentNumbersList& a,
                                               const DocumentNumbersList& b) {
  // Besides saving work, these returns keep front() and back() below from being called on an empty
  // list.
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::vector<uint32_t> out;
  out.reserve(a.numbers_.size() + b.numbers_.size());
  // Lists that do not overlap (runs of successive index batches) are joined
  // end to end.
  const DocumentNumbersList* first = &a;
  const DocumentNumbersList* second = &b;
  // Puts the list that lies wholly lower first. With a={5,6} and b={1,2}, b is swapped in, 2 < 5
  // holds, and the lists are concatenated into {1,2,5,6}.
  if (b.numbers_.back() < a.numbers_.front()) std::swap(first, second);
  if (first->numbers_.back() < second->numbers_.front()) {
    out.insert(out.end(), first->numbers_.begin(), first->numbers_.end());
    out.insert(out.end(), second->numbers_.begin(), second->numbers_.end());
    return DocumentNumbersList(std::move(out));
  }
  // Overlapping lists are merged; common numbers are kept once, so {1,2,3} ∪ {2,3,4} gives
  // {1,2,3,4}.
  std::set_union(a.numbers_.begin(), a.numbers_.end(), b.numbers_.begin(), b.numbers_.end(),
                 std::back_inserter(out));
  return DocumentNumbersList(std::move(out));
}

ListJoiner::ListJoiner() = default;

// Works like a binary counter: slot k ends up holding the union of 2^k added lists. Each add
// carries through the occupied slots from 0 upward and lands in the first empty one, so lists of
// similar size are merged together.
void ListJoiner::add(DocumentNumbersList list) {
  int slot = 0;
  while (slots_[slot]) {
    list = DocumentNumbersList::unite(list, *slots_[slot]);
    slots_[slot].reset();
    ++slot;
    // 2^32 runs would be needed to fill every slot: a programming error.
    if (slot == kSlots) throw std::logic_error("ListJoiner: all slots occupied");
  }
  slots_[slot] = std::move(list);
}

DocumentNumbersList ListJoiner::take() {
  DocumentNumbersList result;
  // Unites every occupied slot from slot 0 upward and empties it, so the joiner can be reused
  // afterward.
  for (auto& slot : slots_) {
    if (!slot) continue;
    result = DocumentNumbersList::unite(result, *slot);
    slot.reset();
  }
  return result;
}
