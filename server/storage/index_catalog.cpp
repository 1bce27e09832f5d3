// The catalog of an index file: the list of chains and of merges in progress,
// stored in clusters of the cluster format. Every entry is a key and one
// data word with bit 31 set, so that each entry is its own key run (keys may
// repeat). In order:
//   for every chain, for every cluster: (its first key, its number), (its
//   last key, its number); then (empty key, 0xFFFFFFFF) ends the chain;
//   (empty key, 0xFFFFFFFF) ends the list of chains;
//   for every merge in progress: eleven entries with the empty key holding
//   the two source chains' positions, the cluster positions, key offsets,
//   data offsets and current words in both sources, and the new-key flag;
//   then its output chain's clusters as above and (empty key, 0xFFFFFFFF);
//   (empty key, 0xFFFFFFFF) ends the list of merges.
// When less than 620 bytes stay free in a catalog cluster, the entries
// (empty key, 0xFFFFFFFE) and (empty key, next cluster's number) continue the
// catalog in a new cluster. Catalog clusters are marked -1 in the map.
#include <memory>

#include "storage/invariant.h"
#include "storage/merge_container.h"
#include "storage/merge_index.h"

namespace {
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kContinued = 0xFFFFFFFEu;
// Room kept in a catalog cluster: two maximal key entries plus the
// continuation entries always fit.
constexpr uint32_t kCatalogReserve = 620;
constexpr uint32_t kMergeNumbers = 11;
}  // namespace

// Writes the catalog into newly allocated clusters.
class catalog_writer {
 public:
  catalog_writer(merge_index& index, storage_error& failure) : mi(index), error(failure) {}

  void begin(uint32_t& first) {
    current = allocate();
    first = current;
    mi.buffer.clear();
  }
  // Nothing more is put once a step failed: the cluster may be too full.
  void put(key_ptr key, uint32_t word) {
    if (error == em_no_errors) mi.buffer.appendKey(key, word | run_start_bit);
  }
  void putChain(const chain& c) {
    for (uint32_t pos = 0; pos < c.length() && error == em_no_errors; ++pos) {
      put(c.startKey(pos), c.clusterNumber(pos));
      put(c.finKey(pos), c.clusterNumber(pos));
      keepRoom();
    }
    putEnd();
  }
  void putEnd() {
    put(empty_key, kEnd);
    keepRoom();
  }
  void putMerge(const merge_container::resume_point& p) {
    const uint32_t numbers[kMergeNumbers] = {
        p.c1,         p.c2,         p.pos[0], p.pos[1], p.keyOffset[0], p.keyOffset[1],
        p.dataOffset[0], p.dataOffset[1], p.data[0], p.data[1], p.newKey};
    for (uint32_t n : numbers) {
      STORAGE_INVARIANT(n < run_start_bit);
      put(empty_key, n);
    }
    keepRoom();
  }
  void finish() {
    if (error == em_no_errors) mi.data_file.writeCluster(mi.buffer, current, error);
  }

 private:
  uint32_t allocate() {
    const uint32_t number = mi.data_map.allocate(mi.data_file, error);
    if (error == em_no_errors) mi.data_map.set(number, map_current_catalog);
    return number;
  }
  // Continues in a new cluster when the reserve is reached.
  void keepRoom() {
    if (error != em_no_errors || mi.buffer.freeBytes() >= kCatalogReserve) return;
    const uint32_t next = allocate();
    if (error != em_no_errors) return;
    put(empty_key, kContinued);
    put(empty_key, next);
    mi.data_file.writeCluster(mi.buffer, current, error);
    mi.buffer.clear();
    current = next;
  }

  merge_index& mi;
  storage_error& error;
  uint32_t current = 0;
};

// Reads the catalog, claiming every cluster it names in the map; a number
// out of range or named twice, a damaged cluster or a malformed sequence is
// em_bad_format.
class catalog_reader {
 public:
  catalog_reader(merge_index& index, storage_error& failure) : mi(index), error(failure) {}

  void begin(uint32_t first) { enter(first); }

  // The next entry, following continuations. False after a failure.
  bool next(key_buffer& key, uint32_t& word) {
    for (;;) {
      if (!raw(key, word)) return false;
      if (word != kContinued) return true;
      key_buffer unused;
      uint32_t number = 0;
      if (!raw(unused, number)) return false;
      if (!enter(number & ~run_start_bit)) return false;
    }
  }
  // The next entry as it stands (inside the eleven numbers of a merge).
  bool raw(key_buffer& key, uint32_t& word) {
    if (error != em_no_errors) return false;
    cluster& c = mi.buffer;
    if (k >= c.keyCount() || c.runTop(k) != c.runBottom(k) + 1 ||
        (c.rawWordAt(c.runTop(k)) & run_start_bit) == 0) {
      return fail();
    }
    key.assign(c.keyAt(k));
    word = c.rawWordAt(c.runTop(k));
    ++k;
    return true;
  }
  // A chain's clusters up to its end marker; `entry` is its first entry.
  bool readChain(chain& c, key_buffer& start, uint32_t word) {
    for (;;) {
      key_buffer fin;
      uint32_t finWord = 0;
      if (!next(fin, finWord)) return false;
      if (word == kEnd || finWord == kEnd || word != finWord) return fail();
      const uint32_t number = word & ~run_start_bit;
      if (!claim(number, 1)) return false;
      c.addCluster(number, start.key(), fin.key());
      if (!next(start, word)) return false;
      if (word == kEnd) return true;
    }
  }
  bool fail() {
    if (error == em_no_errors) error = em_bad_format;
    return false;
  }
  bool claim(uint32_t number, int32_t mark) {
    if (number >= mi.data_file.clusterCount() || mi.data_map.entry(number) != 0) return fail();
    mi.data_map.set(number, mark);
    return true;
  }

 private:
  bool enter(uint32_t number) {
    if (!claim(number, map_current_catalog)) return false;
    mi.data_file.readCluster(mi.buffer, number, error);
    k = 0;
    return error == em_no_errors;
  }

  merge_index& mi;
  storage_error& error;
  uint32_t k = 0;  // next entry of the loaded catalog cluster
};

void merge_index::writeCatalog(uint32_t& first, storage_error& error) {
  catalog_writer w(*this, error);
  w.begin(first);
  if (error != em_no_errors) return;
  for (const auto& c : data) w.putChain(*c);
  w.putEnd();
  for (const auto& m : merges) {
    w.putMerge(m->resumePoint());
    w.putChain(m->output());
  }
  w.putEnd();
  w.finish();
}

void merge_index::readCatalog(uint32_t first, storage_error& error) {
  catalog_reader r(*this, error);
  r.begin(first);
  key_buffer key;
  uint32_t word = 0;
  // Chains.
  for (;;) {
    if (!r.next(key, word)) return;
    if (word == kEnd) break;
    auto c = std::make_unique<chain>(&data_file, clusterLength_);
    if (!r.readChain(*c, key, word)) return;
    data.push_back(std::move(c));
  }
  // Merges in progress.
  for (;;) {
    if (!r.next(key, word)) return;
    if (word == kEnd) break;
    uint32_t numbers[kMergeNumbers];
    numbers[0] = word & ~run_start_bit;
    for (uint32_t i = 1; i < kMergeNumbers; ++i) {
      if (!r.raw(key, numbers[i])) return;
      numbers[i] &= ~run_start_bit;
    }
    merge_container::resume_point p;
    p.c1 = numbers[0];
    p.c2 = numbers[1];
    p.pos[0] = numbers[2];
    p.pos[1] = numbers[3];
    p.keyOffset[0] = numbers[4];
    p.keyOffset[1] = numbers[5];
    p.dataOffset[0] = numbers[6];
    p.dataOffset[1] = numbers[7];
    p.data[0] = numbers[8];
    p.data[1] = numbers[9];
    p.newKey = numbers[10];
    if (word == kContinued || p.c2 != p.c1 + 1 || p.c2 >= data.size() ||
        data[p.c1]->inMerge || data[p.c2]->inMerge || p.pos[0] > data[p.c1]->length() ||
        p.pos[1] > data[p.c2]->length() || p.newKey > 1) {
      r.fail();
      return;
    }
    auto output = std::make_unique<chain>(&data_file, clusterLength_);
    if (!r.next(key, word)) return;
    if (word != kEnd && !r.readChain(*output, key, word)) return;
    merges.push_back(std::make_unique<merge_container>(*this, p, std::move(output)));
  }
}
