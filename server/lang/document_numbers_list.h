// The lists of document numbers that conditions work with: a sorted list
// without duplicates with its intersection and union, and the joiner that
// unites many sorted runs (one per batch of an index key's documents) with a
// binary counter of slots, so that k runs cost about log k passes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Document numbers, ascending, each at most once.
class DocumentNumbersList {
 public:
  DocumentNumbersList() = default;
  // Takes numbers that are already ascending and free of duplicates.
  explicit DocumentNumbersList(std::vector<uint32_t> numbers) : numbers_(std::move(numbers)) {}

  uint32_t count() const { return static_cast<uint32_t>(numbers_.size()); }
  bool empty() const { return numbers_.empty(); }
  const std::vector<uint32_t>& numbers() const { return numbers_; }
  const uint32_t* data() const { return numbers_.data(); }

  // The numbers present in both lists.
  static DocumentNumbersList intersect(const DocumentNumbersList& a, const DocumentNumbersList& b);
  // The numbers of either list, common ones once.
  static DocumentNumbersList unite(const DocumentNumbersList& a, const DocumentNumbersList& b);

 private:
  std::vector<uint32_t> numbers_;
};

// Unites sorted runs. Slot i holds the union of about 2^i runs; adding a run
// carries it upwards through the occupied slots like a binary counter.
class ListJoiner {
 public:
  static constexpr int kSlots = 32;

  ListJoiner();
  // Unites `list` with the occupied slots from slot 0 upwards and puts the
  // result into the first empty slot.
  void add(DocumentNumbersList list);
  // Unites every slot, lowest first; leaves every slot empty.
  DocumentNumbersList take();

 private:
  std::array<std::optional<DocumentNumbersList>, kSlots> slots_;
};
