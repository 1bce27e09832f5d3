// Cluster layout: keys upward and run words downward, sealing, the full
// validation of a cluster read back, and seeking inside a cluster.
#include "storage/cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/crc32.h"

namespace {

constexpr uint32_t kLength = 1u << 16;

// A key as the cluster takes it is one length byte, then the bytes, so `bytes` may be 0 to 255
// long; "AB" becomes the byte 2 followed by A and B.
std::string rawKey(std::string_view bytes) {
  std::string k(1, static_cast<char>(bytes.size()));
  return k + std::string(bytes);
}
key_ptr ptr(const std::string& k) { return reinterpret_cast<key_ptr>(k.data()); }
std::string text(key_ptr k) { return std::string(reinterpret_cast<const char*>(k + 1), k[0]); }

struct Entry {
  std::string key;            // raw bytes
  std::vector<uint32_t> words;  // data words without bit 31
  bool continues = false;     // the first run continues an earlier cluster
};

// Writes the entries into `c` the way an index does.
void fill(cluster& c, const std::vector<Entry>& entries) {
  c.clear();
  for (const Entry& e : entries) {
    const std::string k = rawKey(e.key);
    // Only an entry's first word carries run_start_bit, and not when the entry continues a run
    // from an earlier cluster; the later words are appended plain.
    c.appendKey(ptr(k), e.continues ? e.words[0] : e.words[0] | run_start_bit);
    for (size_t i = 1; i < e.words.size(); ++i) c.appendWord(e.words[i]);
  }
}

// Seals `from` and validates a copy, as reading it from a file would.
storage_error readBack(cluster& from, cluster& to) {
  from.seal();
  std::memcpy(to.bytes(), from.bytes(), from.length());
  storage_error error = em_no_errors;
  to.validate(error);
  return error;
}

uint32_t* words(cluster& c) { return reinterpret_cast<uint32_t*>(c.bytes()); }

// Sets the CRC again after a deliberate change, so that the structural
// checks are what refuses the cluster.
void reseal(cluster& c) {
  // The CRC is taken over the whole cluster with its own field, word 2, at zero, as
  // HeaderFieldsAndWordPositionsFollowTheLayout checks.
  words(c)[2] = 0;
  words(c)[2] = crc32::of(c.bytes(), c.length());
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage_error error = em_no_errors;
    a.allocate(kLength, error);
    b.allocate(kLength, error);
    ASSERT_EQ(error, em_no_errors);
  }
  cluster a, b;
};

TEST_F(ClusterTest, WrittenKeysAndRunsReadBackAfterValidation) {
  std::vector<Entry> entries;
  entries.push_back({"", {3}, false});
  for (uint32_t i = 0; i < 200; ++i) {
    std::vector<uint32_t> run;
    // j * 2 + (j & 1) gives 0, 3, 4, 7, ..., so each run is strictly ascending and 1 to 7 words
    // long; i * 100 keeps every later key's run above the earlier ones.
    for (uint32_t j = 0; j <= i % 7; ++j) run.push_back(i * 100 + j * 2 + (j & 1));
    entries.push_back({"K" + std::to_string(1000 + i), run, false});
  }
  entries.push_back({std::string(255, '\xFF'), {0x7FFFFFFF}, false});
  fill(a, entries);
  const uint32_t used = a.freeBytes();
  EXPECT_EQ(text(a.firstKey()), "");
  EXPECT_EQ(text(a.lastKey()), std::string(255, '\xFF'));
  ASSERT_EQ(readBack(a, b), em_no_errors);

  EXPECT_EQ(words(b)[2], 0u) << "the CRC field reads as zero after validation";
  EXPECT_EQ(b.freeBytes(), used);
  ASSERT_EQ(b.keyCount(), entries.size());
  for (uint32_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(text(b.keyAt(k)), entries[k].key);
    EXPECT_EQ(b.keyNumberAt(b.keyOffset(k)), k);
    std::vector<uint32_t> run;
    // Runs grow downward: a key's words lie from runTop down to, but not including, runBottom.
    for (uint32_t i = b.runTop(k); i > b.runBottom(k); --i) run.push_back(b.wordAt(i));
    EXPECT_EQ(run, entries[k].words) << k;
    EXPECT_NE(b.rawWordAt(b.runTop(k)) & run_start_bit, 0u);
  }
  EXPECT_EQ(b.keyNumberAt(b.keyOffset(1) + 1), b.keyCount()) << "not the start of a key";
  EXPECT_FALSE(b.startsWithContinuation());
}

TEST_F(ClusterTest, HeaderFieldsAndWordPositionsFollowTheLayout) {
  fill(a, {{"AB", {4, 6}, false}, {"C", {2}, false}});
  a.seal();
  const uint32_t* w = words(a);
  // The header is 16 bytes. Each key is stored as its length byte, its bytes and the length byte
  // again, so AB takes 4 bytes and C takes 3, and the keys end at byte 23.
  EXPECT_EQ(w[0], 16u + 4 + 3) << "key end";
  // The three words sit at indices kLength / 4 - 1 down to kLength / 4 - 3; data start is the
  // index just below the lowest of them.
  EXPECT_EQ(w[1], kLength / 4 - 4) << "data start";
  EXPECT_EQ(w[3], 0u);
  EXPECT_EQ(w[kLength / 4 - 1], 4u | run_start_bit);
  EXPECT_EQ(w[kLength / 4 - 2], 6u);
  EXPECT_EQ(w[kLength / 4 - 3], 2u | run_start_bit);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes()) + 16, 7),
            std::string("\x02" "AB\x02\x01" "C\x01", 7));
  const uint32_t crc = w[2];
  words(a)[2] = 0;
  EXPECT_EQ(crc32::of(a.bytes(), kLength), crc);
}

TEST_F(ClusterTest, AContinuedFirstRunIsValid) {
  fill(a, {{"LONG", {10, 12, 14}, true}, {"NEXT", {1}, false}});
  ASSERT_EQ(readBack(a, b), em_no_errors);
  EXPECT_TRUE(b.startsWithContinuation());
  EXPECT_EQ(b.keyCount(), 2u);
  // The continued first run takes three words, so the second key's run begins three below the top
  // word.
  EXPECT_EQ(b.runTop(1), b.topIndex() - 3);
}

TEST_F(ClusterTest, AClusterFilledToTheLastWordIsValid) {
  // One key and as many words as fit: the keys end right at the lowest word.
  a.clear();
  const std::string k = rawKey("FULL");
  // The run starts at word 0, and each appended word is 2 more than the last, which keeps it
  // ascending.
  a.appendKey(ptr(k), 0 | run_start_bit);
  uint32_t next = 2;
  while (a.freeBytes() >= 4) a.appendWord(next += 2);
  EXPECT_LT(a.freeBytes(), 4u);
  ASSERT_EQ(readBack(a, b), em_no_errors);
  // The key takes 6 bytes after the 16-byte header, which leaves 65,514 bytes, room for 16,378
  // whole words.
  EXPECT_EQ(b.runTop(0) - b.runBottom(0), (kLength - 16 - 6) / 4);
}

TEST_F(ClusterTest, DamagedClustersAreRefused) {
  const std::vector<Entry> entries = {
      {"A", {1, 3, 5}, false}, {"B", {2}, false}, {"C", {7, 9}, false}};
  // This is the word index of A's first word. A's run holds top to top - 2, B's word is top - 3,
  // and C's run starts at top - 4.
  const uint32_t top = kLength / 4 - 1;
  // Each change is made to a good sealed cluster; `crc` re-seals it first so
  // that the structure check, not the checksum, must catch it.
  struct Damage {
    const char* what;
    bool crc;
    std::function<void(cluster&)> change;
  };
  // Byte 17 is the first key's letter and byte 18 its trailing length byte. Byte 13 lies in the
  // zero header word 3. kLength / 2 falls in the free gap between the keys and the words.
  const std::vector<Damage> damages = {
      {"flipped key byte", false, [](cluster& c) { c.bytes()[17] ^= 0x01; }},
      {"flipped data byte", false, [&](cluster& c) { c.bytes()[top * 4] ^= 0x40; }},
      {"flipped zero byte in the gap", false, [](cluster& c) { c.bytes()[kLength / 2] ^= 0x80; }},
      {"flipped header padding", false, [](cluster& c) { c.bytes()[13] = 1; }},
      {"key end at the header", true, [](cluster& c) { words(c)[0] = 16; }},
      {"key end at the cluster end", true, [](cluster& c) { words(c)[0] = kLength; }},
      {"data start 4", true, [](cluster& c) { words(c)[1] = 4; }},
      {"data start at a quarter", true, [](cluster& c) { words(c)[1] = kLength / 4; }},
      {"keys reach into the words", true,
       [&](cluster& c) { words(c)[0] = (words(c)[1] + 1) * 4 + 1; }},
      {"trailing length byte differs", true, [](cluster& c) { c.bytes()[18] = 2; }},
      {"key end inside a key", true, [](cluster& c) { words(c)[0] -= 1; }},
      {"one run more than keys", true, [&](cluster& c) { words(c)[top - 1] |= run_start_bit; }},
      {"one run fewer than keys", true, [&](cluster& c) { words(c)[top - 4] &= ~run_start_bit; }},
      {"words not increasing", true, [&](cluster& c) { words(c)[top - 1] = 1; }},
      {"equal words in a run", true, [&](cluster& c) { words(c)[top - 2] = 3; }},
      {"no data words", true, [&](cluster& c) { words(c)[1] = top; }},
  };
  for (const Damage& d : damages) {
    // fill clears the cluster first, so each damage starts from the same good cluster.
    fill(a, entries);
    a.seal();
    d.change(a);
    if (d.crc) reseal(a);
    std::memcpy(b.bytes(), a.bytes(), kLength);
    storage_error error = em_no_errors;
    b.validate(error);
    EXPECT_EQ(error, em_bad_format) << d.what;
  }
  // And the untouched cluster passes.
  fill(a, entries);
  EXPECT_EQ(readBack(a, b), em_no_errors);
}

TEST_F(ClusterTest, SeekFindsTheFirstKeyNotBeforeTheGivenOne) {
  fill(a, {{"B", {1}, false}, {"BA", {1}, false}, {"BC", {1}, false}, {"D", {1}, false}});
  ASSERT_EQ(readBack(a, b), em_no_errors);
  struct Case {
    std::string key;
    int answer;
    uint32_t k;
  };
  // seek answers 0 when key k equals the given one, 1 when it begins with it, 2 when it is
  // greater, and 3 when every key is smaller, with k then set to keyCount; "" begins every key, so
  // it gives 1 at key 0.
  const std::vector<Case> cases = {
      {"", 1, 0},   {"A", 2, 0},  {"B", 0, 0},  {"BA", 0, 1}, {"BB", 2, 2},
      {"BC", 0, 2}, {"BCA", 2, 3}, {"C", 2, 3}, {"D", 0, 3},  {"DA", 3, 4},
  };
  for (const Case& c : cases) {
    // Set to a value no case expects, so every seek must write k.
    uint32_t k = 99;
    const std::string key = rawKey(c.key);
    EXPECT_EQ(b.seek(ptr(key), k), c.answer) << c.key;
    EXPECT_EQ(k, c.k) << c.key;
  }
}

}  // namespace
