// Index keys: a length byte L (0 to 255) followed by L bytes, compared as
// unsigned bytes with the shorter key first. This file owns the key order,
// the two sentinels below and above every key, the byte encodings of the
// typed values (chosen so that byte order is value order), the folding of
// text, the conversion of a search value into a key (`makeKey`) and of a key
// back into text (`keyText`).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/const_string.h"
#include "base/typed_values.h"

// A key is addressed by a pointer to its length byte; the key bytes follow.
using key_ptr = const uint8_t*;

inline constexpr uint32_t max_key_length = 255;
// Text keys (whole values and single words) keep at most this many bytes.
inline constexpr uint32_t max_text_key_length = 250;
// Each word of a words-near pair key keeps at most this many bytes.
inline constexpr uint32_t max_near_word_length = 100;

// The sentinels stand below (keyMin) and above (keyMax) every real key. They
// are recognised by their address, never by their bytes, and are never
// stored. Comparing a sentinel with itself is a programming error.
extern const uint8_t key_sentinels[2];
inline constexpr key_ptr keyMin = &key_sentinels[0];
inline constexpr key_ptr keyMax = &key_sentinels[1];
inline bool isSentinel(key_ptr key) { return key == keyMin || key == keyMax; }

// The empty key (length 0).
extern const uint8_t empty_key[1];

inline uint32_t keyLength(key_ptr key) { return key[0]; }
inline ConstString keyBytes(key_ptr key) {
  return ConstString(reinterpret_cast<const char*>(key + 1), key[0]);
}

// -1, 0 or 1: the order of two real keys (no sentinels). Inline because
// merges and sorts of keys spend most of their time here.
inline int key_compare_real(key_ptr key1, key_ptr key2) {
  const uint32_t l1 = key1[0], l2 = key2[0];
  uint32_t n = l1 < l2 ? l1 : l2;
  const uint8_t* p = key1 + 1;
  const uint8_t* q = key2 + 1;
  for (; n >= 8; n -= 8, p += 8, q += 8) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; n > 0; --n, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return l1 == l2 ? 0 : (l1 < l2 ? -1 : 1);
}

// The order of two keys when one of them is a sentinel.
int key_compare_sentinel(key_ptr key1, key_ptr key2);

// -1, 0 or 1: the order of two keys (sentinels included).
inline int key_compare(key_ptr key1, key_ptr key2) {
  if (isSentinel(key1) || isSentinel(key2)) return key_compare_sentinel(key1, key2);
  return key_compare_real(key1, key2);
}

// The same order told finer, for prefix searches: 3 when key1 sorts before
// key2; 2 when key1 sorts after key2 by a byte of their common part; 1 when
// key2 is a proper prefix of key1; 0 when they are equal. key1 begins with
// key2 exactly when the answer is 0 or 1.
int key_prefix_compare(key_ptr key1, key_ptr key2);

// Byte equality of two real keys; a sentinel equals only itself.
inline bool key_equal(key_ptr key1, key_ptr key2) {
  if (isSentinel(key1) || isSentinel(key2)) return key1 == key2;
  return key1[0] == key2[0] && key_compare_real(key1, key2) == 0;
}

// Room for one key: the length byte and up to 255 bytes.
struct key_buffer {
  uint8_t bytes[max_key_length + 1] = {0};

  key_ptr key() const { return bytes; }
  uint32_t length() const { return bytes[0]; }
  ConstString view() const { return keyBytes(bytes); }
  // Copies a real key.
  void assign(key_ptr key) { std::memcpy(bytes, key, static_cast<size_t>(key[0]) + 1); }
  // Takes raw bytes (at most 255).
  void assign(ConstString raw);
};

// Text folding, byte by byte in CP1251: a-z and а-я to capitals, ё and Ё to Е.
constexpr std::array<uint8_t, 256> buildFoldTable() {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int f = b;
    if ((b >= 0x61 && b <= 0x7A) || b >= 0xE0) f = b - 0x20;
    if (b == 0xB8 || b == 0xA8) f = 0xC5;
    table[b] = static_cast<uint8_t>(f);
  }
  return table;
}
inline constexpr std::array<uint8_t, 256> fold_table = buildFoldTable();
inline uint8_t foldByte(uint8_t byte) { return fold_table[byte]; }
// Word characters after folding: 0-9, A-Z and А-Я (0xC0-0xDF).
inline bool isWordByte(uint8_t folded) {
  return (folded >= '0' && folded <= '9') || (folded >= 'A' && folded <= 'Z') || folded >= 0xC0;
}
// Copies `count` bytes folded.
inline void foldCopy(uint8_t* to, const uint8_t* from, size_t count) {
  for (size_t i = 0; i < count; ++i) to[i] = fold_table[from[i]];
}

// Key encodings of the typed values (big-endian, sign handled so that byte
// order is value order). -0.0 equals 0.0 and gets its key.
void int64Key(int64_t value, key_buffer& out);
void doubleKey(double value, key_buffer& out);

// Earlier servers gave -0.0 a key of its own (7F FF FF FF FF FF FF FF, just
// below the key of 0.0), which indexes written by them may still hold.
extern const uint8_t earlier_minus_zero_key[9];
// The lowest key that an index may hold for values equal to the value of
// `key` (a search key of the field type): the key itself, except for the
// double 0.0, whose equal -0.0 may stand in the index under the earlier key.
// Every key between the two belongs to the same value.
key_ptr lowestEqualKey(FieldType type, key_ptr key);
void dateKey(const ParsedDate& date, key_buffer& out);
void timeKey(const ParsedTime& time, key_buffer& out);
void dateTimeKey(const ParsedDateTime& dt, key_buffer& out);
// The whole-value key of a text: its first 250 bytes, folded.
void textKey(ConstString text, key_buffer& out);

// The search key of a value of a field type: the value is parsed with the
// parser of its type and encoded. On failure the key is empty and the
// parser's error is returned (its message: valueErrorText). `text` never
// fails. Fields of type binary and file have no keys.
ValueError makeKey(FieldType type, ConstString value, key_buffer& out);

// The text of a key of a field type, as index listings print it. A key whose
// length does not fit its type is printed as its bytes.
std::string keyText(key_ptr key, FieldType type);
