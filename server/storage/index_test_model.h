// Test support for the merge index: a plain in-memory model of an index (for
// every key, the newest entry of each document) and a checker that compares
// every search operation of a merge_index in one mode with the model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/index_search.h"
#include "storage/merge_index.h"

namespace index_test {

// The key is built from the raw bytes with key_buffer::assign and returned by value.
inline key_buffer keyOf(const std::string& bytes) {
  key_buffer key;
  key.assign(ConstString(bytes.data(), bytes.size()));
  return key;
}

// keyMin and keyMax are recognised by pointer and given bracketed names; any other key is read as
// a length byte followed by that many bytes, so "AB" is stored as 2, 'A', 'B'.
inline std::string bytesOf(key_ptr key) {
  if (key == keyMin) return "<keyMin>";
  if (key == keyMax) return "<keyMax>";
  return std::string(reinterpret_cast<const char*>(key + 1), key[0]);
}

// Printable form of key bytes for failure messages.
inline std::string shown(const std::string& bytes) {
  // Printable ASCII bytes are kept and every other byte becomes a backslash, x and two hex digits,
  // followed by the byte count, so the bytes A, 0x00 show as 'A\x00' (2).
  static const char* hex = "0123456789ABCDEF";
  std::string out = "'";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "' (" + std::to_string(bytes.size()) + ")";
}

// Builds the line appendKeyLine writes for a text key, so "AB" gives "#2#AB#\r\n".
inline std::string keyLine(const std::string& bytes) {
  return "#" + std::to_string(bytes.size()) + "#" + bytes + "#\r\n";
}

// For every key, the newest entry of each document. std::string orders its
// bytes as unsigned with the shorter first, which is the key order.
struct IndexModel {
  // For each key, a map from document number to that document's newest word. A word is document*2
  // plus 1 for a removal, so word 7 is a removal of document 3.
  std::map<std::string, std::map<uint32_t, uint32_t>> entries;

  // Indexing by word >> 1 makes a later entry of the same document overwrite the earlier one, so
  // only the newest is kept, as the index decides by the newest entry.
  void add(const std::string& key, uint32_t word) { entries[key][word >> 1] = word; }

  // Mode +1 counts additions, mode -1 counts removals and mode 0 counts both; word 5 (document 2,
  // removed) counts in modes 0 and -1 only.
  static bool wordCounts(uint32_t word, int mode) {
    const bool removed = (word & 1) != 0;
    return (mode >= 0 && !removed) || (mode <= 0 && removed);
  }
  // Mode 0 keeps every key; otherwise a key counts when at least one of its documents' newest
  // words counts in the mode.
  static bool keyCounts(const std::map<uint32_t, uint32_t>& docs, int mode) {
    if (mode == 0) return true;
    for (const auto& [doc, word] : docs) {
      if (wordCounts(word, mode)) return true;
    }
    return false;
  }
  std::vector<std::string> keys(int mode) const {
    std::vector<std::string> out;
    for (const auto& [key, docs] : entries) {
      if (keyCounts(docs, mode)) out.push_back(key);
    }
    return out;
  }
  // Documents come out ascending because the inner map is ordered; an unknown key gives an empty
  // list.
  std::vector<uint32_t> documents(const std::string& key, int mode) const {
    std::vector<uint32_t> out;
    auto it = entries.find(key);
    if (it == entries.end()) return out;
    for (const auto& [doc, word] : it->second) {
      if (wordCounts(word, mode)) out.push_back(doc);
    }
    return out;
  }
};

// Compares the search operations of an index in one mode with the model.
// Every check returns false after recording the first difference in
// `failure`; the index is left outside any search.
class IndexChecker {
 public:
  // expected is copied from the model once, here, while the model itself is held by reference and
  // read later for documents, so the model must already hold its final entries when the checker is
  // built.
  IndexChecker(merge_index& index, const IndexModel& keys, int listing, std::mt19937& random)
      : mi(index), mode(listing), rng(random), expected(keys.keys(listing)), model(keys) {}

  std::string failure;

  // Everything, with `probes` seek targets (keys of the index, their
  // prefixes, random texts).
  bool all(const std::vector<std::string>& probes) {
    // The && chain stops at the first check that fails, leaving that check's message in failure.
    return count() && forward() && backward() && seeks(probes) && listings(probes);
  }

  bool count() {
    storage_error error = em_no_errors;
    const uint64_t n = mi.countKeys(mode, error);
    if (error != em_no_errors) return fail("countKeys error " + std::to_string(error));
    if (n != expected.size()) {
      return fail("countKeys " + std::to_string(n) + " expected " + std::to_string(expected.size()));
    }
    return idle();
  }

  // seekFirst, then searchNext to the end, collecting every key's documents.
  bool forward() {
    // The end flag and error are tested before each expected key, and once more after the loop,
    // where the walk must report its end.
    storage_error error = em_no_errors;
    bool atEnd = mi.seekFirst(mode, error);
    for (size_t i = 0; i < expected.size(); ++i) {
      if (error != em_no_errors) return failEnd("forward error " + std::to_string(error));
      if (atEnd) return failEnd("forward walk ended before " + shown(expected[i]));
      if (!sameKey(i, "forward")) return false;
      if (!documents(i)) return false;
      atEnd = mi.searchNext(error);
    }
    if (error != em_no_errors) return failEnd("forward error " + std::to_string(error));
    if (!atEnd) return failEnd("forward walk continues after the last key at " + current());
    mi.endSearch();
    return idle();
  }

  // A seek beyond every key, then searchPrevious to the beginning.
  bool backward() {
    storage_error error = em_no_errors;
    // 255 bytes of 0xFF sort at or after any key a one-byte length allows, so the seek must answer
    // 3 (nothing at or after it) and leave the walk beyond the last key.
    const std::string beyond(255, '\xFF');
    const key_buffer k = keyOf(beyond);
    const int answer = mi.seekForward(k.key(), mode, error);
    if (error != em_no_errors) return failEnd("seek beyond error " + std::to_string(error));
    if (answer != 3) return failEnd("seek beyond answered " + std::to_string(answer));
    for (size_t i = expected.size(); i-- > 0;) {
      const bool atStart = mi.searchPrevious(error);
      if (error != em_no_errors) return failEnd("backward error " + std::to_string(error));
      if (atStart) return failEnd("backward walk ended before " + shown(expected[i]));
      if (!sameKey(i, "backward")) return false;
      // The documents of roughly one key in four are collected on the way back, chosen by the
      // shared generator, so a given seed checks the same keys each run.
      if (rng() % 4 == 0 && !documents(i)) return false;
    }
    // Stepping back from the first key must report the start without an error.
    if (!mi.searchPrevious(error) || error != em_no_errors) {
      return failEnd("backward walk continues before the first key");
    }
    mi.endSearch();
    return idle();
  }

  // For each probe: seekForward, then a few random steps both ways.
  bool seeks(const std::vector<std::string>& probes) {
    for (const std::string& probe : probes) {
      storage_error error = em_no_errors;
      const key_buffer k = keyOf(probe);
      const int answer = mi.seekForward(k.key(), mode, error);
      if (error != em_no_errors) return failEnd("seekForward error " + std::to_string(error));
      // The expected answer is 3 when no counting key is at or after the probe, and otherwise
      // key_prefix_compare of that key against the probe; the tests show probe "A" finding "AB"
      // answers 1 and "ABA" finding "ABC" answers 2.
      const size_t at = lowerBound(probe);
      const int want = at == expected.size()
                           ? 3
                           : key_prefix_compare(keyOf(expected[at]).key(), k.key());
      if (answer != want) {
        return failEnd("seekForward " + shown(probe) + " answered " + std::to_string(answer) +
                       " expected " + std::to_string(want) + " at " + current());
      }
      // i follows the index's position in expected and is clamped to -1 and expected.size(), so a
      // step off either edge must report the edge again, and the opposite step from beyond the end
      // must land on the last key.
      int64_t i = static_cast<int64_t>(at);
      if (i < static_cast<int64_t>(expected.size()) && !sameKey(static_cast<size_t>(i), "seek")) {
        return false;
      }
      const int steps = static_cast<int>(rng() % 7);
      for (int s = 0; s < steps; ++s) {
        const bool next = rng() % 2 == 0;
        bool edge;
        if (next) {
          edge = mi.searchNext(error);
          i = std::min<int64_t>(i + 1, static_cast<int64_t>(expected.size()));
        } else {
          edge = mi.searchPrevious(error);
          i = std::max<int64_t>(i - 1, -1);
        }
        if (error != em_no_errors) return failEnd("step error " + std::to_string(error));
        const bool wantEdge = i < 0 || i >= static_cast<int64_t>(expected.size());
        if (edge != wantEdge) {
          return failEnd(std::string(next ? "searchNext" : "searchPrevious") + " after seek " +
                         shown(probe) + " edge " + std::to_string(edge) + " at " + current());
        }
        if (!wantEdge) {
          if (!sameKey(static_cast<size_t>(i), next ? "step next" : "step previous")) return false;
          if (rng() % 3 == 0 && !documents(static_cast<size_t>(i))) return false;
        }
      }
      mi.endSearch();
    }
    return idle();
  }

  // listFrom, listAtKey and the backward listing (seekForward, one step back
  // unless the key was found, listBackward) with random bounds.
  bool listings(const std::vector<std::string>& probes) {
    storage_error error = em_no_errors;
    for (int r = 0; r < 4; ++r) {
      // skip may reach expected.size() + 2 so listings that start past the end are included; the
      // wanted lines are the keys skip to skip+n-1, cut at the end.
      const uint32_t skip = static_cast<uint32_t>(rng() % (expected.size() + 3));
      const uint32_t n = static_cast<uint32_t>(rng() % 40);
      StringBuffer out;
      mi.listFrom(skip, n, mode, type_text, out, error);
      if (error != em_no_errors) return fail("listFrom error " + std::to_string(error));
      std::string want;
      for (size_t i = skip; i < expected.size() && i < size_t{skip} + n; ++i) {
        want += keyLine(expected[i]);
      }
      if (out != want) {
        return fail("listFrom " + std::to_string(skip) + " " + std::to_string(n) + " gave " +
                    shown(out) + " expected " + shown(want));
      }
      if (!idle()) return false;
    }
    for (const std::string& probe : probes) {
      if (probe.size() > max_text_key_length) continue;  // listAtKey cuts its value
      const uint32_t n = static_cast<uint32_t>(rng() % 6);
      StringBuffer out;
      const ValueError conversion =
          mi.listAtKey(ConstString(probe.data(), probe.size()), type_text, mode, n, out, error);
      if (error != em_no_errors || conversion != value_ok) return fail("listAtKey failed");
      std::string want;
      // The wanted lines start at the first counting key not less than the probe.
      for (size_t i = lowerBound(probe); i < expected.size() && i < lowerBound(probe) + n; ++i) {
        want += keyLine(expected[i]);
      }
      if (out != want) {
        return fail("listAtKey " + shown(probe) + " " + std::to_string(n) + " gave " +
                    shown(out) + " expected " + shown(want));
      }
      if (!idle()) return false;
      // With n zero the backward listing is skipped; a false return from backwardListing always
      // records a failure, which the empty check tells apart from the skip.
      if (n == 0 || !backwardListing(probe, n)) {
        if (!failure.empty()) return false;
      }
    }
    return true;
  }

  // Whether the index holds exactly the model's keys and documents in this
  // mode (a forward walk), without recording a failure.
  bool matches() {
    // forward leaves the index outside any search either way; failure is cleared so a mismatch is
    // reported only through the return value.
    const bool same = forward();
    failure.clear();
    return same;
  }

 private:
  // The backward listing of the index listing command.
  bool backwardListing(const std::string& probe, uint32_t n) {
    storage_error error = em_no_errors;
    const key_buffer k = keyOf(probe);
    const int answer = mi.seekForward(k.key(), mode, error);
    bool atStart = false;
    // The step back happens only when the seek did not stand on the probe itself, including answer
    // 3, where it lands on the last key; reporting the start means no counting key is at or before
    // the probe.
    if (error == em_no_errors && answer != 0) atStart = mi.searchPrevious(error);
    if (error != em_no_errors) return failEnd("backward listing error " + std::to_string(error));
    // The greatest counting key not greater than the probe.
    const size_t upper = static_cast<size_t>(
        std::upper_bound(expected.begin(), expected.end(), probe) - expected.begin());
    if (atStart != (upper == 0)) return failEnd("backward listing start " + shown(probe));
    StringBuffer out;
    if (!atStart) mi.listBackward(n, type_text, out, error);
    if (error != em_no_errors) return failEnd("listBackward error " + std::to_string(error));
    mi.endSearch();
    std::string want;
    // The last n keys before upper are wanted; with keys A, B, D, probe "C" and n 2, upper is 2
    // and the lines are A and B.
    for (size_t i = upper >= n ? upper - n : 0; i < upper; ++i) want += keyLine(expected[i]);
    if (out != want) {
      return fail("backward listing " + shown(probe) + " " + std::to_string(n) + " gave " +
                  shown(out) + " expected " + shown(want));
    }
    return idle();
  }

  bool documents(size_t i) {
    const std::vector<uint32_t> want = model.documents(expected[i], mode);
    std::vector<uint32_t> got;
    // The room is either 1024 or 1 to 7, so small batches split long runs at many places.
    const uint32_t room = rng() % 2 == 0 ? 1024 : 1 + static_cast<uint32_t>(rng() % 7);
    std::vector<uint32_t> batch(room);
    storage_error error = em_no_errors;
    for (;;) {
      const uint32_t n = mi.collectDocuments(batch.data(), room, error);
      if (error != em_no_errors) return failEnd("collectDocuments error " + std::to_string(error));
      got.insert(got.end(), batch.begin(), batch.begin() + n);
      // A batch shorter than the room ends the run, so 14 documents with room 7 take calls
      // returning 7, 7 and 0; stopping once more documents than wanted have arrived keeps the loop
      // finite.
      if (n < room || got.size() > want.size()) break;
    }
    if (got != want) {
      std::string text = "documents of " + shown(expected[i]) + " in mode " +
                         std::to_string(mode) + ": got " + std::to_string(got.size()) +
                         " expected " + std::to_string(want.size());
      for (size_t d = 0; d < std::min(got.size(), want.size()); ++d) {
        if (got[d] != want[d]) {
          text += ", first difference at " + std::to_string(d) + ": " + std::to_string(got[d]) +
                  " vs " + std::to_string(want[d]);
          break;
        }
      }
      return failEnd(text);
    }
    return true;
  }

  size_t lowerBound(const std::string& probe) const {
    return static_cast<size_t>(std::lower_bound(expected.begin(), expected.end(), probe) -
                               expected.begin());
  }
  bool sameKey(size_t i, const char* where) {
    // A sentinel fails even though bytesOf gives it a bracketed text, so a key spelled "<keyMax>"
    // is never mistaken for the sentinel.
    if (isSentinel(mi.currentKey()) || bytesOf(mi.currentKey()) != expected[i]) {
      return failEnd(std::string(where) + " stands on " + current() + " expected " +
                     shown(expected[i]));
    }
    return true;
  }
  std::string current() const {
    const key_ptr k = mi.currentKey();
    return isSentinel(k) ? bytesOf(k) : shown(bytesOf(k));
  }
  bool idle() {
    // Every operation must return the index to state_neutral after it ends.
    if (mi.state() != state_neutral) return fail("index not neutral after a search");
    return true;
  }
  bool fail(const std::string& text) {
    // Only the first message is kept, prefixed with the mode; returning false lets callers return
    // the call directly.
    if (failure.empty()) failure = "mode " + std::to_string(mode) + ": " + text;
    return false;
  }
  bool failEnd(const std::string& text) {
    // endSearch is called only while one of the two search states is on, and before the failure is
    // recorded.
    if (mi.state() == state_in_forward_search || mi.state() == state_in_backward_search) {
      mi.endSearch();
    }
    return fail(text);
  }

  merge_index& mi;
  int mode;
  // The generator is shared with the caller, so the random bounds and steps of a whole run follow
  // from one seed.
  std::mt19937& rng;
  // The keys that count in this mode, in key order; positions in this vector are what seeks, steps
  // and listings are checked against.
  std::vector<std::string> expected;
  const IndexModel& model;
};

}  // namespace index_test
