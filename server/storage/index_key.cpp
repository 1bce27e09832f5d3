// Index keys: order, sentinels, typed encodings, folding, search keys and
// key texts.
#include "storage/index_key.h"

#include <algorithm>

#include "storage/invariant.h"

// Two distinct addresses for the sentinels: the code recognises keyMin and keyMax only by pointer
// identity, so these bytes are never read as key contents.
const uint8_t key_sentinels[2] = {0, 0};
// A real key of length 0. It compares below every non-empty key but above keyMin, because keyMin
// is told apart by its address.
const uint8_t empty_key[1] = {0};

namespace {

// Writes the least significant byte at index 7 and works toward index 0. The result is big-endian,
// so memcmp order matches unsigned numeric order.
void putBigEndian64(uint64_t value, uint8_t* to) {
  for (int i = 7; i >= 0; --i) {
    to[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

uint64_t getBigEndian64(const uint8_t* from) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | from[i];
  return value;
}

constexpr uint64_t kSignBit = 0x8000000000000000ull;

}  // namespace

// Only called when at least one side is a sentinel. keyMin against keyMax gives -1; keyMax against
// keyMin fails the first test and gives 1.
int key_compare_sentinel(key_ptr key1, key_ptr key2) {
  if (key1 == keyMin || key2 == keyMax) {
    STORAGE_INVARIANT(key1 != key2);
    return -1;
  }
  STORAGE_INVARIANT(key1 == keyMax || key2 == keyMin);
  return 1;
}

// Sentinels sort as in key_compare but answer 3 or 2, never the prefix answers 1 or 0. Example:
// "ABC" against "AB" finds the two common bytes equal and l1 > l2, so it answers 1.
int key_prefix_compare(key_ptr key1, key_ptr key2) {
  if (key1 == keyMin || key2 == keyMax) {
    STORAGE_INVARIANT(key1 != key2);
    return 3;
  }
  if (key1 == keyMax || key2 == keyMin) return 2;
  uint32_t l1 = key1[0], l2 = key2[0];
  int c = std::memcmp(key1 + 1, key2 + 1, std::min(l1, l2));
  if (c < 0) return 3;
  if (c > 0) return 2;
  if (l1 < l2) return 3;
  return l1 == l2 ? 0 : 1;
}

void key_buffer::assign(ConstString raw) {
  // The length must fit the single length byte.
  STORAGE_INVARIANT(raw.size() <= max_key_length);
  bytes[0] = static_cast<uint8_t>(raw.size());
  std::memcpy(bytes + 1, raw.data(), raw.size());
}

void int64Key(int64_t value, key_buffer& out) {
  out.bytes[0] = 8;
  // XOR with the sign bit maps INT64_MIN to 0, -1 to 7F FF … FF and 0 to 80 00 … 00. Negatives
  // then sort below positives as unsigned bytes.
  putBigEndian64(static_cast<uint64_t>(value) ^ kSignBit, out.bytes + 1);
}

const uint8_t earlier_minus_zero_key[9] = {8, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void doubleKey(double value, key_buffer& out) {
  // -0.0 == 0 is true, so negative zero is replaced by +0.0 and both get the key 80 00 … 00.
  if (value == 0) value = 0.0;  // -0.0 is the same value
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // A positive value only has its sign bit set, which puts it above all negatives. A negative
  // value has every bit inverted, so a larger magnitude gives a smaller key. Example: 1.5 (3F F8
  // …) becomes BF F8 …, and -1.0 (BF F0 …) becomes 40 0F FF ….
  bits = (bits & kSignBit) ? ~bits : bits ^ kSignBit;
  out.bytes[0] = 8;
  putBigEndian64(bits, out.bytes + 1);
}

void dateKey(const ParsedDate& date, key_buffer& out) {
  out.bytes[0] = 4;
  // The 16-bit year comes first, high byte then low byte (2000 is 07 D0), then month and day. This
  // makes byte order the same as calendar order.
  out.bytes[1] = static_cast<uint8_t>(date.year >> 8);
  out.bytes[2] = static_cast<uint8_t>(date.year);
  out.bytes[3] = date.month;
  out.bytes[4] = date.day;
}

void timeKey(const ParsedTime& time, key_buffer& out) {
  out.bytes[0] = 3;
  out.bytes[1] = time.hour;
  out.bytes[2] = time.minute;
  out.bytes[3] = time.second;
}

void dateTimeKey(const ParsedDateTime& dt, key_buffer& out) {
  // Reuses the date's bytes 1 to 4, then widens the length to 7 and appends the hour, minute and
  // second.
  dateKey(dt.date, out);
  out.bytes[0] = 7;
  out.bytes[5] = dt.time.hour;
  out.bytes[6] = dt.time.minute;
  out.bytes[7] = dt.time.second;
}

void textKey(ConstString text, key_buffer& out) {
  // The text is cut to 250 bytes before folding, so only the folded prefix is kept.
  size_t n = std::min<size_t>(text.size(), max_text_key_length);
  out.bytes[0] = static_cast<uint8_t>(n);
  foldCopy(out.bytes + 1, reinterpret_cast<const uint8_t*>(text.data()), n);
}

key_ptr lowestEqualKey(FieldType type, key_ptr key) {
  key_buffer zero;
  // Sentinels are returned as given. Only a double key byte-equal to the key of 0.0 is lowered to
  // the earlier key.
  if (type == type_double && !isSentinel(key)) {
    doubleKey(0.0, zero);
    if (key_equal(key, zero.key())) return earlier_minus_zero_key;
  }
  return key;
}

ValueError makeKey(FieldType type, ConstString value, key_buffer& out) {
  ValueError error = value_ok;
  switch (type) {
    case type_text:
      textKey(value, out);
      // Text needs no parsing and cannot fail, so it returns at once.
      return value_ok;
    case type_int64: {
      int64_t v = 0;
      error = parseInt64(value, v);
      if (error == value_ok) int64Key(v, out);
      break;
    }
    case type_double: {
      double v = 0;
      error = parseDouble(value, v);
      if (error == value_ok) doubleKey(v, out);
      break;
    }
    case type_date: {
      ParsedDate v;
      error = parseDate(value, v);
      if (error == value_ok) dateKey(v, out);
      break;
    }
    case type_time: {
      ParsedTime v;
      error = parseTime(value, v);
      if (error == value_ok) timeKey(v, out);
      break;
    }
    case type_datetime: {
      ParsedDateTime v;
      error = parseDateTime(value, v);
      if (error == value_ok) dateTimeKey(v, out);
      break;
    }
    case type_binary:
    case type_file:
      STORAGE_INVARIANT(false && "binary and file fields have no keys");
  }
  // Clearing the length byte leaves an empty key, whatever the buffer held before.
  if (error != value_ok) out.bytes[0] = 0;
  return error;
}

std::string keyText(key_ptr key, FieldType type) {
  STORAGE_INVARIANT(!isSentinel(key));
  const uint8_t* b = key + 1;
  uint32_t length = key[0];
  switch (type) {
    case type_int64:
      if (length != 8) break;
      // Undoes the sign-bit XOR from int64Key.
      return int64Text(static_cast<int64_t>(getBigEndian64(b) ^ kSignBit));
    case type_double: {
      if (length != 8) break;
      uint64_t bits = getBigEndian64(b);
      // A set sign bit in the key means the value was positive (only that bit was flipped). A
      // clear one means every bit was inverted.
      bits = (bits & kSignBit) ? bits ^ kSignBit : ~bits;
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return doubleText(value);
    }
    case type_date:
      if (length != 4) break;
      // The bytes are year high, year low, month, day. ParsedDate takes them as day, month, year.
      return dateText(ParsedDate{b[3], b[2], static_cast<uint16_t>(b[0] << 8 | b[1])});
    case type_time:
      if (length != 3) break;
      return timeText(ParsedTime{b[0], b[1], b[2]});
    case type_datetime:
      if (length != 7) break;
      return dateTimeText(ParsedDateTime{
          ParsedDate{b[3], b[2], static_cast<uint16_t>(b[0] << 8 | b[1])},
          ParsedTime{b[4], b[5], b[6]}});
    default:
      break;
  }
  // Reached by the other types and by any key whose length does not fit its type; the raw key
  // bytes are returned.
  return std::string(keyBytes(key));
}
