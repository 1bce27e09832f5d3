// Keys of a value for each index kind, and their entry into an index.
#include "storage/word_splitter.h"

#include <algorithm>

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

bool splitWords(IndexKind kind, const uint8_t* text, size_t size, key_receiver& receiver) {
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
      case kind_words_substr:
        if (!receiver.take(empty_key)) return false;
        for (size_t i = 1; i <= n; ++i) {
          for (size_t s = 0; s + i <= w.length; ++s) {
            setKey(key, text, w.start + s, i);
            if (!receiver.take(key.key())) return false;
          }
        }
        break;
      default:
        STORAGE_INVARIANT(!"not a single-word kind");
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

void splitIntoKeys(IndexKind kind, int nearFactor, ConstString text, key_receiver& receiver) {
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
      splitWords(kind, bytesOf(text), text.size(), receiver);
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
               key_receiver& receiver) {
  if (type == type_text) {
    splitIntoKeys(kind, nearFactor, value, receiver);
    return;
  }
  STORAGE_INVARIANT(kind == kind_whole);
  key_buffer key;
  if (makeKey(type, value, key) == value_ok) receiver.take(key.key());
}
