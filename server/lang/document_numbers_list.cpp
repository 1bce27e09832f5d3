// Sorted document number lists: intersection, union and the slot joiner.
#include "lang/document_numbers_list.h"

#include <algorithm>
#include <stdexcept>

DocumentNumbersList DocumentNumbersList::intersect(const DocumentNumbersList& a,
                                                   const DocumentNumbersList& b) {
  std::vector<uint32_t> out;
  out.reserve(std::min(a.numbers_.size(), b.numbers_.size()));
  std::set_intersection(a.numbers_.begin(), a.numbers_.end(), b.numbers_.begin(), b.numbers_.end(),
                        std::back_inserter(out));
  return DocumentNumbersList(std::move(out));
}

DocumentNumbersList DocumentNumbersList::unite(const DocumentNumbersList& a,
                                               const DocumentNumbersList& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::vector<uint32_t> out;
  out.reserve(a.numbers_.size() + b.numbers_.size());
  std::set_union(a.numbers_.begin(), a.numbers_.end(), b.numbers_.begin(), b.numbers_.end(),
                 std::back_inserter(out));
  return DocumentNumbersList(std::move(out));
}

ListJoiner::ListJoiner() { slots_[0] = DocumentNumbersList(); }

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
  for (auto& slot : slots_) {
    if (!slot) continue;
    result = DocumentNumbersList::unite(result, *slot);
    slot.reset();
  }
  return result;
}
