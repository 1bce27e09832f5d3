// Keys of a value for each index kind, and their entry into an index.
#include "storage/word_splitter.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/invariant.h"
#include "storage/merge_index.h"

namespace {

const uint8_t* bytesOf(ConstString text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// One word of the text: the position of its first byte and its length.
struct word_span {
  size_t start = 0;
  size_t length = 0;
};

// Finds the next maximal run of word characters at or after `from`.
bool nextWord(const uint8_t* text, size_t size, size_t& from, word_span& word) {
  while (from < size && !isWordByte(foldByte(text[from]))) ++from;
  if (from == size) return false;
  word.start = from;
  while (from < size && isWordByte(foldByte(text[from]))) ++from;
  word.length = from - word.start;
  return true;
}

// Sets `key` to the folded bytes text[start, start + length).
void setKey(key_buffer& key, const uint8_t* text, size_t start, size_t length) {
  key.bytes[0] = static_cast<uint8_t>(length);
  foldCopy(key.bytes + 1, text + start, length);
}

bool splitWords(IndexKind kind, const uint8_t* text, size_t size, key_receiver& receiver,
                key_rule rule) {
  key_buffer key;
  size_t from = 0;
  word_span w;
  while (nextWord(text, size, from, w)) {
    size_t n = std::min<size_t>(w.length, max_text_key_length);
    switch (kind) {
      case kind_words:
        setKey(key, text, w.start, n);
        if (!receiver.take(key.key())) return false;
        break;
      case kind_words_prefix:
        if (!receiver.take(empty_key)) return false;
        for (size_t i = 1; i <= n; ++i) {
          setKey(key, text, w.start, i);
          if (!receiver.take(key.key())) return false;
        }
        break;
      case kind_words_suffix:
        if (!receiver.take(empty_key)) return false;
        for (size_t i = 1; i <= n; ++i) {
          setKey(key, text, w.start + w.length - i, i);
          if (!receiver.take(key.key())) return false;
        }
        break;
      case kind_words_substr: {
        // The substrings of the word's first 250 letters: at most 31,375
        // keys however long the word is. The earlier rule ran over the
        // whole word.
        const size_t span = rule == key_rule::earlier ? w.length : n;
        if (!receiver.take(empty_key)) return false;
        for (size_t i = 1; i <= n; ++i) {
          for (size_t s = 0; s + i <= span; ++s) {
            setKey(key, text, w.start + s, i);
            if (!receiver.take(key.key())) return false;
          }
        }
        break;
      }
      default:
        STORAGE_INVARIANT(false && "not a single-word kind");
    }
  }
  return true;
}

// Pairs each word with each of the nearFactor + 1 words before it, the
// nearest first: key = first word, one blank, second word (each cut to 100).
void splitNear(int nearFactor, const uint8_t* text, size_t size, key_receiver& receiver) {
  STORAGE_INVARIANT(nearFactor >= 0 && nearFactor <= 9);
  word_span kept[10];  // newest first
  size_t keptCount = 0;
  const size_t keep = static_cast<size_t>(nearFactor) + 1;
  key_buffer key;
  size_t from = 0;
  word_span w;
  while (nextWord(text, size, from, w)) {
    size_t lw = std::min<size_t>(w.length, max_near_word_length);
    for (size_t k = 0; k < keptCount; ++k) {
      size_t lp = std::min<size_t>(kept[k].length, max_near_word_length);
      key.bytes[0] = static_cast<uint8_t>(lp + 1 + lw);
      foldCopy(key.bytes + 1, text + kept[k].start, lp);
      key.bytes[1 + lp] = ' ';
      foldCopy(key.bytes + 2 + lp, text + w.start, lw);
      if (!receiver.take(key.key())) return;
    }
    size_t moved = std::min(keptCount, keep - 1);
    for (size_t k = moved; k > 0; --k) kept[k] = kept[k - 1];
    kept[0] = w;
    keptCount = moved + 1;
  }
}

// A double value that parses to -0.0 (the one value whose key the rules
// disagree on).
bool isMinusZero(FieldType type, ConstString value) {
  double parsed = 0;
  return type == type_double && parseDouble(value, parsed) == value_ok && parsed == 0 &&
         std::signbit(parsed);
}

// The 250-letter windows of long words, for telling the two rules of a
// `words-substr` index apart. The current rule makes one 250-letter key of a
// word of 250 letters or more, its first 250 letters (its first window);
// the earlier rule makes one of every window of the word. Every shorter key
// of the earlier rule lies inside some window; so the rules differ exactly
// when some window of some long word is not the first window of any long
// word of the values.
class long_word_windows {
 public:
  bool empty() const { return windows_.empty(); }

  // Adds the first window of every long word of the text.
  void addFirstWindows(ConstString text) {
    forEachLongWord(text, 250, [&](const uint8_t* word, size_t) { idOf(word, true); });
  }

  // Finds a window of a word of the text that is no first window; false
  // when there is none. Walks each word window by window: the next window
  // is a successor of the current one (its letters 2-250 are the current
  // window's last 249), so the only question is which successor ends in
  // the next letter. Linear in the text.
  bool findOtherWindow(ConstString text, key_buffer& out) {
    bool found = false;
    forEachLongWord(text, 251, [&](const uint8_t* word, size_t length) {
      if (found) return;
      uint32_t current = idOf(word, false);
      for (size_t s = 1; s + kWindow <= length; ++s) {
        const uint8_t last = foldByte(word[s + kWindow - 1]);
        const uint32_t next = successorEndingIn(current, last);
        if (next == kNone) {
          out.bytes[0] = static_cast<uint8_t>(kWindow);
          foldCopy(out.bytes + 1, word + s, kWindow);
          found = true;
          return;
        }
        current = next;
      }
    });
    return found;
  }

 private:
  static constexpr size_t kWindow = max_text_key_length;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  template <class Visit>
  static void forEachLongWord(ConstString text, size_t minimum, Visit&& visit) {
    const uint8_t* bytes = bytesOf(text);
    size_t from = 0;
    word_span w;
    while (nextWord(bytes, text.size(), from, w)) {
      if (w.length >= minimum) visit(bytes + w.start, w.length);
    }
  }

  // The id of the first window of a word (raw letters); added when asked.
  uint32_t idOf(const uint8_t* word, bool add) {
    std::string folded(kWindow, '\0');
    foldCopy(reinterpret_cast<uint8_t*>(folded.data()), word, kWindow);
    auto known = ids_.find(folded);
    if (known != ids_.end()) return known->second;
    STORAGE_INVARIANT(add);
    const uint32_t id = static_cast<uint32_t>(windows_.size());
    const std::string& stored = windows_.emplace_back(std::move(folded));
    ids_.emplace(std::string_view(stored), id);
    byHead_[std::string_view(stored).substr(0, kWindow - 1)].push_back(id);
    successors_.push_back(nullptr);
    return id;
  }

  // The window among the successors of `id` that ends in `last`.
  uint32_t successorEndingIn(uint32_t id, uint8_t last) {
    if (successors_[id] == nullptr) {
      static const std::vector<uint32_t> none;
      auto found = byHead_.find(std::string_view(windows_[id]).substr(1));
      successors_[id] = found == byHead_.end() ? &none : &found->second;
    }
    for (uint32_t next : *successors_[id]) {
      if (static_cast<uint8_t>(windows_[next].back()) == last) return next;
    }
    return kNone;
  }

  std::deque<std::string> windows_;  // folded first windows; addresses stay
  std::unordered_map<std::string_view, uint32_t> ids_;
  // First windows by their first 249 letters.
  std::unordered_map<std::string_view, std::vector<uint32_t>> byHead_;
  std::vector<const std::vector<uint32_t>*> successors_;  // found on first use
};

// Enters each key it receives into an index with one data word.
class index_adder final : public key_receiver {
 public:
  index_adder(merge_index& index, uint32_t word, storage_error& error)
      : index_(index), word_(word), error_(error) {}
  bool take(key_ptr key) override {
    index_.add(key, word_, error_);
    return error_ == em_no_errors;
  }

 private:
  merge_index& index_;
  uint32_t word_;
  storage_error& error_;
};

}  // namespace

void splitIntoKeys(IndexKind kind, int nearFactor, ConstString text, key_receiver& receiver,
                   key_rule rule) {
  switch (kind) {
    case kind_whole: {
      key_buffer key;
      textKey(text, key);
      receiver.take(key.key());
      return;
    }
    case kind_words_near:
      splitNear(nearFactor, bytesOf(text), text.size(), receiver);
      return;
    default:
      splitWords(kind, bytesOf(text), text.size(), receiver, rule);
      return;
  }
}

void indexValue(merge_index& index, IndexKind kind, int nearFactor, FieldType type,
                ConstString value, uint32_t documentNumber, bool removed, storage_error& error) {
  if (documentNumber >= max_document_count) {
    error = em_number_too_large;
    return;
  }
  const uint32_t word = documentNumber * 2 + (removed ? 1u : 0u);
  index_adder adder(index, word, error);
  valueKeys(kind, nearFactor, type, value, adder);
}

void valueKeys(IndexKind kind, int nearFactor, FieldType type, ConstString value,
               key_receiver& receiver, key_rule rule) {
  if (type == type_text) {
    splitIntoKeys(kind, nearFactor, value, receiver, rule);
    return;
  }
  STORAGE_INVARIANT(kind == kind_whole);
  if (rule == key_rule::earlier && isMinusZero(type, value)) {
    receiver.take(earlier_minus_zero_key);
    return;
  }
  key_buffer key;
  if (makeKey(type, value, key) == value_ok) receiver.take(key.key());
}

bool earlierRuleKey(IndexKind kind, FieldType type, const std::vector<ConstString>& values,
                    key_buffer& out) {
  if (type == type_double) {
    for (ConstString value : values) {
      if (isMinusZero(type, value)) {
        out.assign(earlier_minus_zero_key);
        return true;
      }
    }
    return false;
  }
  if (type != type_text || kind != kind_words_substr) return false;
  long_word_windows windows;
  for (ConstString value : values) windows.addFirstWindows(value);
  if (windows.empty()) return false;
  for (ConstString value : values) {
    if (windows.findOtherWindow(value, out)) return true;
  }
  return false;
}

key_rule enteredRule(merge_index& index, IndexKind kind, FieldType type,
                     const std::vector<ConstString>& values, uint32_t documentNumber,
                     storage_error& error) {
  key_buffer probe;
  if (!guardMemory(error, [&] { return earlierRuleKey(kind, type, values, probe); })) {
    return key_rule::current;
  }
  return index.chainsHoldEntry(probe.key(), documentNumber, error) ? key_rule::earlier
                                                                   : key_rule::current;
}
