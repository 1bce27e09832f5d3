// One index of a table: an index file holding a list of chains (oldest
// first), the merge pool that collects new entries, and the pairwise merges
// of chains in progress. New entries never go into existing chains: a full
// pool is written out as a new one-cluster chain, and chains of similar
// length are merged a bounded number of clusters at a time, so that the
// number of chains stays logarithmic in the size of the index. Merges in
// progress survive commits and restarts.
//
// Searches read the pool where it is, through a view of it in memory
// searched as the newest chains: the pool's small levels merged into one
// cluster, and each larger level in a cluster of its own, higher levels
// (older entries) first. A search rebuilds only the parts whose levels
// changed since they were built, so a search after a small add copies at
// most the small levels; the view is never written, so searching changes
// nothing on disk. It holds at most the pool's bytes plus one minimal
// cluster per part, and goes when the pool is written out.
//
// Durability: info blocks 0-1 hold the state of the running commit, 2-3 the
// last finished one; nothing of the last commit (its chains, the output
// chains of its merges, its catalog) is overwritten before the second
// commit phase.
//
// Every operation reports through a storage error code and stops at the
// first failure; the in-memory index is not repaired after one.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/const_string.h"
#include "base/typed_values.h"
#include "storage/chain.h"
#include "storage/cluster.h"
#include "storage/cluster_map.h"
#include "storage/error_codes.h"
#include "storage/index_file.h"
#include "storage/index_key.h"
#include "storage/key_batch.h"
#include "storage/merge_pool.h"

class merge_container;

// Runs an operation of an index and turns an exhausted heap into
// em_out_of_memory.
template <class Operation>
auto guardMemory(storage_error& error, Operation&& operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    error = em_out_of_memory;
    return decltype(operation())();
  }
}

// Document numbers of an index stay below 2^30 (data word = number x 2 + flag).
inline constexpr uint32_t max_document_count = 1u << 30;
inline constexpr uint32_t default_cluster_length = 1u << 20;
inline constexpr uint32_t min_merge_multiplier = 2;
inline constexpr uint32_t max_merge_multiplier = 100;
// The pool levels that a search views together in one cluster: together
// they hold less than the smallest cluster, and they change at nearly every
// add.
inline constexpr uint32_t kSmallPoolLevels = 12;

enum merge_index_state : uint32_t {
  state_in_commit = 0,
  state_after_commit = 1,
  state_in_forward_search = 2,
  state_in_backward_search = 3,
  state_closed = 4,
  state_neutral = 5,
};

// The most a key listing may hold: the largest answer a client takes.
inline constexpr size_t kMaxListingBytes = size_t{256} << 20;

class merge_index {
 public:
  merge_index();
  ~merge_index();
  merge_index(const merge_index&) = delete;
  merge_index& operator=(const merge_index&) = delete;

  // ---- life cycle (merge_index.cpp) ----------------------------------------
  // A new empty index file (replacing any old one): cluster length a power of
  // two from 2^16 to 2^24, multiplier 2 to 100. Commits at once.
  void create(const std::string& path, uint32_t clusterLength, uint32_t multiplier,
              storage_error& error);
  // Opens an index file at its last commit; with `recover` (start-up after
  // an interrupted commit) at the commit before the interrupted one.
  void open(const std::string& path, bool recover, storage_error& error);
  // Adds one entry (data word = document number x 2 + removal flag).
  void add(key_ptr key, uint32_t word, storage_error& error);
  // Adds every entry of the batch, with the same result as adding them one
  // by one in the order of the batch; sorts the batch.
  void add(key_batch& batch, storage_error& error);
  // Spends one budget of merge work, merging the newest chains when the
  // policy finds nothing; true once the index is down to one chain.
  bool optimizeStep(storage_error& error);
  void commitStart(storage_error& error);
  void commitFinish(storage_error& error);
  // Requires a committed index; frees everything and closes the file.
  void close();

  // ---- searches (index_search.cpp) ------------------------------------------
  // Modes: +1 current documents (newest entry an addition), -1 replaced
  // ones (newest entry a removal), 0 every document and every key.
  //
  // Starts a search at the first counting key not before `key`: 0 it equals
  // `key`, 1 it begins with `key`, 2 greater, 3 none.
  int seekForward(key_ptr key, int mode, storage_error& error);
  // Starts a search at the first counting key; true when there is none.
  [[nodiscard]] bool seekFirst(int mode, storage_error& error);
  // To the next / previous counting key; true at the end / beginning.
  [[nodiscard]] bool searchNext(storage_error& error);
  [[nodiscard]] bool searchPrevious(storage_error& error);
  // Up to `room` document numbers of the current key that count in the
  // mode, ascending; later calls continue. Fewer than `room`: exhausted.
  uint32_t collectDocuments(uint32_t* numbers, uint32_t room, storage_error& error);
  // Frees the chains' cluster buffers; the index is neutral again.
  void endSearch();
  // The current key of a running search (keyMin / keyMax at the ends).
  key_ptr currentKey() const { return current_key; }
  int searchMode() const { return mode; }

  // Whether a chain holds an entry (addition or removal) of the document
  // under the key. Only the chains are read: entries still in the pool are
  // not seen. Requires an idle index and leaves it idle; costs one seek per
  // chain and a read of the key's documents up to this one.
  bool chainsHoldEntry(key_ptr key, uint32_t documentNumber, storage_error& error);

  // Counts the keys that count in the mode.
  uint64_t countKeys(int mode, storage_error& error);
  // Key lines ("#" length "#" text "#" CR LF) of the counting keys in
  // ascending order, skipping the first `skip`, at most `count`. `out` must
  // be empty. A listing that outgrows kMaxListingBytes stops with
  // em_listing_too_long (the same for the two listings below).
  void listFrom(uint32_t skip, uint32_t count, int mode, FieldType type, StringBuffer& out,
                storage_error& error);
  // Key lines from the first counting key not before the key of `value`, at
  // most `count`. A value that is not of the field's type lists nothing and
  // answers its parser error (the caller reports it).
  ValueError listAtKey(ConstString value, FieldType type, int mode, uint32_t count,
                       StringBuffer& out, storage_error& error);
  // In a running search: the lines of up to count - 1 counting keys before
  // the current one and of the current one, ascending.
  void listBackward(uint32_t count, FieldType type, StringBuffer& out, storage_error& error);

  // ---- inspection ----------------------------------------------------------
  uint32_t state() const { return state_; }
  bool isChanged() const { return changed; }
  uint32_t chainCount() const { return static_cast<uint32_t>(data.size()); }
  uint32_t chainLength(uint32_t i) const { return data[i]->length(); }
  uint32_t mergesInProgress() const { return static_cast<uint32_t>(merges.size()); }
  uint32_t clusterLength() const { return clusterLength_; }
  uint32_t mergeMultiplier() const { return mergeMultiplier_; }
  uint32_t fileClusterCount() const { return data_file.clusterCount(); }
  bool poolIsEmpty() const { return pool.isEmpty(); }
  const std::string& path() const { return data_file.path(); }

 private:
  friend class merge_container;
  friend class catalog_writer;
  friend class catalog_reader;

  bool isIdle() const { return state_ == state_neutral || state_ == state_after_commit; }
  [[nodiscard]] bool prepare(uint32_t length, storage_error& error);
  [[nodiscard]] bool takeInfoBlock(bool recover, uint8_t* other, storage_error& error);
  void freeAll();

  // Pool and merges (merge_index.cpp).
  void writePoolOut(storage_error& error);
  uint32_t mergeBudget() const;
  uint32_t chainLevel(uint32_t clusters) const;
  uint32_t spendMergeWork(uint32_t budget, storage_error& error);
  void finishMerge(storage_error& error);
  void startMerge(uint32_t c1);
  void saveCommittedChains();

  // Catalog (index_catalog.cpp).
  void writeCatalog(uint32_t& firstCluster, storage_error& error);
  void readCatalog(uint32_t firstCluster, storage_error& error);

  // Searches (index_search.cpp).
  //
  // Reads the runs of the current key in the marked chains together, in
  // ascending document order; for each document the entry of the newest
  // chain that has one decides.
  struct doc_walk {
    struct lane {
      uint32_t chainIndex = 0;
      chain::run_reader reader;
    };
    std::vector<lane> lanes;  // oldest chain first
    // The lane alone below `bound`: its documents below the bound are in no
    // other lane, so it is read on without looking at the others. Chains
    // hold documents of their own span of time, so this is the usual case.
    lane* alone = nullptr;
    uint32_t bound = 0;
    void start(merge_index& mi, storage_error& error);
    // The deciding word of the next document; false when all runs are done.
    [[nodiscard]] bool next(merge_index& mi, uint32_t& word, storage_error& error);

   private:
    [[nodiscard]] bool nextAcrossLanes(merge_index& mi, uint32_t& word, storage_error& error);
  };
  void beginSearch(int searchMode, storage_error& error);
  // Brings the view of the pool up to date and adds its chains to `searched`.
  void viewPool(storage_error& error);
  struct pool_part;
  // Builds one part of the view anew from the levels [first, end), which
  // hold `bytes` and whose largest stamp is `stamp`; on failure the part is
  // left empty, to be built again by the next search.
  void rebuildPoolPart(pool_part& part, uint32_t first, uint32_t end, uint64_t stamp, uint32_t bytes,
                       storage_error& error);
  // Stepping over the merged keys: the chains that stand on a key other than
  // the current one wait in `heap`, ordered by their key (smallest on top
  // while the search runs forward, largest while it runs backward), so a
  // step costs a logarithmic number of key comparisons per chain that moves
  // instead of a look at every chain.
  [[nodiscard]] bool heapAbove(uint32_t a, uint32_t b) const;
  // Every chain into the heap, ordered for the direction of the state.
  void rebuildHeap();
  // Puts chain i back into the heap unless it stands beyond its ends.
  void pushChain(uint32_t i);
  // Takes the chains of the top key out of the heap: they become the marked
  // chains, their key the current key (keyMax / keyMin when none is left).
  void takeTopKey();
  // Steps every unmarked chain across the current key (a change of direction).
  void stepUnmarked(bool forward, storage_error& error);
  // Steps the marked chains off the current key and puts them back.
  void stepMarked(bool forward, storage_error& error);
  // searchNext / searchPrevious: to the next counting key in the direction.
  [[nodiscard]] bool step(bool forward, storage_error& error);
  [[nodiscard]] bool keyCounts(storage_error& error);

  cluster buffer;
  std::vector<uint8_t> runBuffer;  // a piece of a batch in run format
  index_file data_file;
  merge_pool pool;
  cluster_map data_map;
  std::vector<std::unique_ptr<chain>> data;
  // Cluster numbers of the chains and merge outputs of the last commit.
  std::vector<std::vector<uint32_t>> saved;
  // One part of the pool's view: the entries of some levels in cluster form
  // and the one-cluster chain over them (null while the levels are empty).
  // `stamp` is the largest stamp of the levels when the part was built.
  struct pool_part {
    uint64_t stamp = 0;
    std::shared_ptr<cluster> view;
    std::unique_ptr<chain> ch;
  };
  // Part 0 holds the levels below kSmallPoolLevels, part p > 0 the level
  // kSmallPoolLevels + p - 1.
  std::vector<pool_part> poolParts;
  // The chains a running search reads, oldest first: every chain of `data`
  // and then the parts of the pool's view, the highest level first.
  // `marks` runs parallel to it.
  std::vector<chain*> searched;
  std::vector<uint8_t> marks;
  // The marked chains (those on the current key), ascending; the rest of
  // the chains that stand on a key are in `heap`.
  std::vector<uint32_t> marked;
  std::vector<uint32_t> heap;
  key_buffer current_key_buffer;
  key_ptr current_key = keyMin;
  int mode = 1;
  uint32_t clusterLength_ = 0;
  uint32_t mergeMultiplier_ = 2;
  bool changed = false;
  std::vector<std::unique_ptr<merge_container>> merges;
  uint32_t state_ = state_closed;
  uint8_t* hbuf = nullptr;
  doc_walk checking;    // the counting test of a key
  doc_walk collecting;  // collectDocuments
  bool collectStarted = false;
  // The counting test of the current key stopped at its first counting
  // word: collection goes on from there instead of reading the runs again.
  bool checkedWordHeld = false;
  uint32_t checkedWord = 0;
};
