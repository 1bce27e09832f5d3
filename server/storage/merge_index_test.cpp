// merge_index: a randomized model test of adds, pour-outs, merges,
// optimization, commits, reopening and crashes in and between the commit
// phases, with every search operation compared to a plain model after every
// step; and targeted tests of the merge policy, the commit protocol and the
// refusal of damaged files.
#include "storage/merge_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/index_test_model.h"
#include "storage/key_batch.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

using index_test::IndexChecker;
using index_test::IndexModel;
using index_test::keyOf;

namespace {

bool longTests() { return std::getenv("VORL_LONG_TESTS") != nullptr; }

// Adds and mirrors one entry.
void addEntry(merge_index& mi, IndexModel& model, const std::string& key, uint32_t doc,
              bool removed) {
  storage_error error = em_no_errors;
  const key_buffer k = keyOf(key);
  mi.add(k.key(), doc * 2 + (removed ? 1 : 0), error);
  ASSERT_EQ(error, em_no_errors);
  model.add(key, doc * 2 + (removed ? 1 : 0));
}

void commit(merge_index& mi) {
  storage_error error = em_no_errors;
  mi.commitStart(error);
  ASSERT_EQ(error, em_no_errors);
  mi.commitFinish(error);
  ASSERT_EQ(error, em_no_errors);
  ASSERT_EQ(mi.state(), state_after_commit);
}

std::unique_ptr<merge_index> openIndex(const std::string& path, bool recover) {
  auto mi = std::make_unique<merge_index>();
  storage_error error = em_no_errors;
  mi->open(path, recover, error);
  EXPECT_EQ(error, em_no_errors) << "opening " << path << (recover ? " to recover" : "");
  if (error != em_no_errors) return nullptr;
  return mi;
}

// The checks of all three modes; an empty text when the index equals the model.
std::string compare(merge_index& mi, const IndexModel& model, std::mt19937& rng,
                    const std::vector<std::string>& probes) {
  for (int mode : {1, 0, -1}) {
    IndexChecker check(mi, model, mode, rng);
    if (!check.all(probes)) return check.failure;
  }
  return "";
}

bool matchesAllModes(merge_index& mi, const IndexModel& model, std::mt19937& rng) {
  for (int mode : {1, 0, -1}) {
    IndexChecker check(mi, model, mode, rng);
    if (!check.matches()) return false;
  }
  return true;
}

// Keys built from bytes that text folding leaves alone, so that listAtKey
// finds them by their own text.
class KeySource {
 public:
  explicit KeySource(std::mt19937& random, size_t count) : rng(random) {
    keys.push_back("");
    while (keys.size() < count) {
      const uint32_t kind = static_cast<uint32_t>(rng() % 20);
      size_t length;
      if (kind < 12) length = 1 + rng() % 6;
      else if (kind < 18) length = 7 + rng() % 30;
      else length = 200 + rng() % 56;  // up to the longest key
      std::string key = text(length);
      keys.push_back(key);
      // Keys that begin with another key.
      if (rng() % 4 == 0 && key.size() < 250) keys.push_back(key + text(1 + rng() % 4));
    }
    hot.push_back("HOT");
  }

  std::string text(size_t length) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -.\xC0\xC1\xC2\xD0\xDF";
    std::string out;
    for (size_t i = 0; i < length; ++i) out += alphabet[rng() % alphabet.size()];
    return out;
  }

  // Seek targets: keys, their prefixes and extensions, and unknown texts.
  std::vector<std::string> probes(size_t count) {
    std::vector<std::string> out{""};
    while (out.size() < count) {
      const std::string& key = keys[rng() % keys.size()];
      switch (rng() % 4) {
        case 0: out.push_back(key); break;
        case 1: out.push_back(key.substr(0, key.size() / 2)); break;
        case 2: out.push_back(key.substr(0, 250) + "A"); break;
        default: out.push_back(text(1 + rng() % 5)); break;
      }
      if (out.back().size() > 255) out.back().resize(255);
    }
    return out;
  }

  std::mt19937& rng;
  std::vector<std::string> keys;
  std::vector<std::string> hot;  // keys with long runs of documents
};

struct Config {
  uint32_t clusterLength;
  uint32_t multiplier;
  uint32_t steps;
  uint32_t adds;      // largest batch of adds in one step
  uint32_t hotRange;  // documents of the keys with long runs
};

// What the rounds went through, so that the test can tell it reached the
// cases it is meant to cover.
struct Coverage {
  uint32_t longestChain = 0;
  uint32_t mostChains = 0;
  bool mergeAcrossCommit = false;
  bool mergeAcrossReopen = false;
  bool continuedRun = false;
  uint32_t crashesInCommitStart = 0;
  uint32_t crashesInCommitFinish = 0;
  uint32_t crashesInAdds = 0;
  uint32_t recoveredToNew = 0;
};

class ModelRound {
 public:
  ModelRound(const Config& setting, uint32_t seed, Coverage& covered)
      : config(setting), rng(seed), chooser(seed), keys(rng, 400), coverage(covered) {}

  void run() {
    const std::string path = folder.file("model.index");
    index = std::make_unique<merge_index>();
    storage_error error = em_no_errors;
    index->create(path, config.clusterLength, config.multiplier, error);
    ASSERT_EQ(error, em_no_errors);
    os::seam::trackDurability(true);
    for (step = 0; step < config.steps; ++step) {
      const uint32_t action = static_cast<uint32_t>(rng() % 100);
      if (step == 0) {
        bulk();
      } else if (action < 60) {
        addBatch();
      } else if (action < 68) {
        optimize();
      } else if (action < 82) {
        commit(*index);
        committed = model;
      } else if (action < 90) {
        reopen();
      } else if (action < 93) {
        crashInAdds(path);
      } else if (action < 97) {
        crashInCommit(path, true);
      } else {
        crashInCommit(path, false);
      }
      if (::testing::Test::HasFatalFailure()) return;
      observe();
      const std::string difference = compare(*index, model, rng, keys.probes(8));
      ASSERT_EQ(difference, "") << "step " << step << " of round with cluster length "
                                << config.clusterLength << " and multiplier "
                                << config.multiplier;
    }
    commit(*index);
    index->close();
  }

 private:
  // Adds one entry, or gathers it into `batch` when there is one.
  void add(key_batch* batch, const std::string& key, uint32_t doc, bool removed) {
    if (batch == nullptr) {
      addEntry(*index, model, key, doc, removed);
      return;
    }
    batch->add(keyOf(key).key(), doc * 2 + (removed ? 1 : 0));
    model.add(key, doc * 2 + (removed ? 1 : 0));
  }
  // Enters the gathered entries, if any, as one batch.
  void enter(key_batch* batch) {
    if (batch == nullptr) return;
    storage_error error = em_no_errors;
    index->add(*batch, error);
    ASSERT_EQ(error, em_no_errors);
  }

  // Entries one by one or, every other time, as one batch.
  void addBatch() {
    key_batch gathered;
    key_batch* batch = viaBatch() ? &gathered : nullptr;
    const uint32_t n = static_cast<uint32_t>(1 + rng() % config.adds);
    const bool longRuns = rng() % 3 == 0;
    for (uint32_t i = 0; i < n; ++i) {
      const bool hot = longRuns && rng() % 5 != 0;
      const std::string& key =
          hot ? keys.hot[rng() % keys.hot.size()] : keys.keys[rng() % keys.keys.size()];
      const uint32_t doc = static_cast<uint32_t>(hot ? rng() % config.hotRange : rng() % 2000);
      add(batch, key, doc, rng() % 10 < 3);
      if (::testing::Test::HasFatalFailure()) return;
    }
    enter(batch);
  }
  bool viaBatch() { return chooser() % 2 == 0; }

  // A large first batch: a key whose run of documents fills several
  // clusters, amid other keys, so that the round starts with several chains.
  void bulk() {
    key_batch gathered;
    key_batch* batch = viaBatch() ? &gathered : nullptr;
    for (uint32_t i = 0; i < 3 * config.adds; ++i) {
      const bool hot = i % 2 == 0;
      const std::string& key = hot ? keys.hot[0] : keys.keys[rng() % keys.keys.size()];
      const uint32_t doc = static_cast<uint32_t>(hot ? (i / 2) % config.hotRange : rng() % 2000);
      add(batch, key, doc, rng() % 10 < 3);
      if (::testing::Test::HasFatalFailure()) return;
    }
    enter(batch);
  }

  void optimize() {
    const uint32_t n = static_cast<uint32_t>(1 + rng() % 3);
    for (uint32_t i = 0; i < n; ++i) {
      storage_error error = em_no_errors;
      const uint32_t clusters = index->fileClusterCount();
      const bool wasSingle = index->chainCount() <= 1 && index->poolIsEmpty();
      const bool done = index->optimizeStep(error);
      ASSERT_EQ(error, em_no_errors);
      if (wasSingle) {
        ASSERT_TRUE(done);
        ASSERT_EQ(index->fileClusterCount(), clusters);
      }
      if (done) {
        ASSERT_LE(index->chainCount(), 1u);
        ASSERT_EQ(index->mergesInProgress(), 0u);
        break;
      }
    }
  }

  void reopen() {
    commit(*index);
    committed = model;
    const bool merging = index->mergesInProgress() > 0;
    const std::string path = index->path();
    index->close();
    index = openIndex(path, false);
    ASSERT_NE(index, nullptr);
    if (merging) {
      ASSERT_GT(index->mergesInProgress(), 0u);
      coverage.mergeAcrossReopen = true;
    }
  }

  // A machine that stops while entries are added: the index reopens at its
  // last commit.
  void crashInAdds(const std::string& path) {
    os::seam::crashAt(1 + rng() % 12);
    bool crashed = false;
    try {
      for (uint32_t i = 0; i < 8 * config.adds; ++i) {
        const std::string& key = keys.keys[rng() % keys.keys.size()];
        const uint32_t doc = static_cast<uint32_t>(rng() % 2000);
        storage_error error = em_no_errors;
        const key_buffer k = keyOf(key);
        index->add(k.key(), doc * 2, error);
        ASSERT_EQ(error, em_no_errors);
        model.add(key, doc * 2);
      }
    } catch (const os::seam::SimulatedCrash&) {
      crashed = true;
    }
    if (!crashed) {
      os::seam::crashAt(uint64_t{1} << 62);
      return;
    }
    ++coverage.crashesInAdds;
    restart(path, false);
    model = committed;
  }

  // A machine that stops inside a commit; the start-up after it opens the
  // index with the recover flag. Stopping in the first phase (or between the
  // phases) returns to the last commit; in the second phase to either.
  void crashInCommit(const std::string& path, bool firstPhase) {
    storage_error error = em_no_errors;
    if (!firstPhase) {
      index->commitStart(error);
      ASSERT_EQ(error, em_no_errors);
    }
    os::seam::crashAt(1 + rng() % (firstPhase ? 10 : 5));
    try {
      if (firstPhase) index->commitStart(error);
      else index->commitFinish(error);
      ASSERT_EQ(error, em_no_errors);
    } catch (const os::seam::SimulatedCrash&) {
    }
    const bool crashed = os::seam::crashed();
    os::seam::crashAt(uint64_t{1} << 62);
    if (!firstPhase && !crashed) {  // the commit finished first
      committed = model;
      return;
    }
    // In the first phase a crash point beyond it falls between the phases.
    if (firstPhase) ++coverage.crashesInCommitStart;
    else ++coverage.crashesInCommitFinish;
    restart(path, true);
    if (::testing::Test::HasFatalFailure()) return;
    if (firstPhase || matchesAllModes(*index, committed, rng)) {
      model = committed;
    } else {
      ++coverage.recoveredToNew;
      committed = model;
    }
  }

  // Drops the index as a dying process would, takes back what the disk had
  // not made durable, and opens the file again.
  void restart(const std::string& path, bool recover) {
    index.reset();
    os::seam::powerLoss(os::seam::PowerLoss::random, rng());
    os::seam::reset();
    os::seam::arm();
    index = openIndex(path, recover);
    ASSERT_NE(index, nullptr);
    os::seam::trackDurability(true);
  }

  void observe() {
    coverage.mostChains = std::max(coverage.mostChains, index->chainCount());
    for (uint32_t i = 0; i < index->chainCount(); ++i) {
      coverage.longestChain = std::max(coverage.longestChain, index->chainLength(i));
    }
    if (index->mergesInProgress() > 0 && index->state() == state_after_commit) {
      coverage.mergeAcrossCommit = true;
    }
    for (const std::string& hot : keys.hot) {
      auto it = model.entries.find(hot);
      if (it != model.entries.end() && it->second.size() * 4 > config.clusterLength) {
        coverage.continuedRun = true;
      }
    }
  }

  Config config;
  std::mt19937 rng;
  std::mt19937 chooser;  // single adds or batches, apart from what is added
  KeySource keys;
  Coverage& coverage;
  ScratchFolder folder;
  std::unique_ptr<merge_index> index;
  IndexModel model;
  IndexModel committed;
  uint32_t step = 0;
};

TEST(MergeIndexModel, EverySearchEqualsTheModelThroughAddsMergesCommitsAndCrashes) {
  os::seam::Guard guard;
  std::vector<Config> configs = {
      {1u << 16, 2, 30, 20000, 30000},
      {1u << 16, 3, 24, 8000, 30000},
      {1u << 16, 10, 24, 8000, 30000},
      {1u << 17, 4, 16, 16000, 60000},
  };
  uint32_t rounds = 1;
  if (longTests()) {
    configs.push_back({1u << 18, 2, 60, 40000, 200000});
    configs.push_back({1u << 20, 5, 40, 100000, 600000});
    for (Config& c : configs) c.steps *= 3;
    rounds = 6;
  }
  Coverage coverage;
  for (uint32_t round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < configs.size(); ++c) {
      ModelRound model(configs[c], 1000 * round + static_cast<uint32_t>(c) + 7, coverage);
      model.run();
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // The rounds reached what they are meant to cover.
  EXPECT_GE(coverage.longestChain, 4u);
  EXPECT_GE(coverage.mostChains, 3u);
  EXPECT_TRUE(coverage.continuedRun);
  EXPECT_GT(coverage.crashesInAdds, 0u);
  EXPECT_GT(coverage.crashesInCommitStart, 0u);
  EXPECT_GT(coverage.crashesInCommitFinish, 0u);
}

// Every key with its documents, as a forward walk in one mode reads them.
std::string dump(merge_index& mi, int mode) {
  std::string out;
  storage_error error = em_no_errors;
  bool atEnd = mi.seekFirst(mode, error);
  std::vector<uint32_t> batch(1024);
  while (!atEnd && error == em_no_errors) {
    out += index_test::bytesOf(mi.currentKey()) + ":";
    for (;;) {
      const uint32_t n = mi.collectDocuments(batch.data(), 1024, error);
      for (uint32_t i = 0; i < n; ++i) out += " " + std::to_string(batch[i]);
      if (n < 1024 || error != em_no_errors) break;
    }
    out += "\n";
    atEnd = mi.searchNext(error);
  }
  mi.endSearch();
  if (error != em_no_errors) out += "error " + std::to_string(error);
  return out;
}

// Two indexes take the same adds, replacements, commits and crashes. One is
// searched with its pool in memory; the other has its pool written out as a
// chain before every search, as searches used to do. Both equal the model
// in all three modes and each other key for key, and searching the first
// writes nothing.
class LockstepRound {
 public:
  LockstepRound(uint32_t clusterLength, uint32_t seed) : rng(seed), keys(rng, 300) {
    for (const char* name : {"memory.index", "written.index"}) {
      auto mi = std::make_unique<merge_index>();
      storage_error error = em_no_errors;
      mi->create(folder.file(name), clusterLength, 3, error);
      EXPECT_EQ(error, em_no_errors);
      (inMemory ? writtenOut : inMemory) = std::move(mi);
    }
  }

  void run(uint32_t steps) {
    os::seam::trackDurability(true);
    for (uint32_t step = 0; step < steps; ++step) {
      const uint32_t action = static_cast<uint32_t>(rng() % 100);
      if (action < 55) {
        addAndReplace();
      } else if (action < 68) {
        commit(*inMemory);
        commit(*writtenOut);
        committed = model;
      } else if (action < 80) {
        crashWhileAdding();
      } else if (action < 88) {
        restartBoth();
      }
      if (::testing::Test::HasFatalFailure()) return;
      compareBoth(step);
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (merge_index* mi : {inMemory.get(), writtenOut.get()}) {
      commit(*mi);
      mi->close();
    }
  }

  uint32_t searchesOverAFullPool = 0;
  uint32_t crashes = 0;

 private:
  // New documents and new versions of earlier ones: a replacement removes
  // the old number under its keys and adds the new number.
  void addAndReplace() {
    std::vector<std::pair<std::string, uint32_t>> entries;
    const uint32_t n = static_cast<uint32_t>(1 + rng() % 1500);
    for (uint32_t i = 0; i < n; ++i) {
      const std::string& key = keys.keys[rng() % keys.keys.size()];
      if (rng() % 4 == 0 && nextDocument > 0) {
        const uint32_t old = static_cast<uint32_t>(rng() % nextDocument);
        entries.emplace_back(key, old * 2 + 1);
      }
      entries.emplace_back(key, nextDocument++ * 2);
    }
    const bool asBatch = rng() % 2 == 0;
    for (merge_index* mi : {inMemory.get(), writtenOut.get()}) {
      storage_error error = em_no_errors;
      key_batch batch;
      for (const auto& [key, word] : entries) {
        if (asBatch) batch.add(keyOf(key).key(), word);
        else mi->add(keyOf(key).key(), word, error);
        ASSERT_EQ(error, em_no_errors);
      }
      if (asBatch) mi->add(batch, error);
      ASSERT_EQ(error, em_no_errors);
    }
    for (const auto& [key, word] : entries) model.add(key, word);
  }

  // The machine stops while the first index takes entries: both come back
  // at their last commit.
  void crashWhileAdding() {
    os::seam::crashAt(1 + rng() % 6);
    try {
      for (uint32_t i = 0; i < 20000; ++i) {
        storage_error error = em_no_errors;
        inMemory->add(keyOf(keys.keys[rng() % keys.keys.size()]).key(), (nextDocument + i) * 2,
                     error);
        ASSERT_EQ(error, em_no_errors);
      }
    } catch (const os::seam::SimulatedCrash&) {
    }
    const bool crashed = os::seam::crashed();
    os::seam::crashAt(uint64_t{1} << 62);
    if (crashed) ++crashes;
    restartBoth();
  }

  // Both indexes dropped as a dying process drops them and opened again.
  void restartBoth() {
    const std::string paths[2] = {inMemory->path(), writtenOut->path()};
    inMemory.reset();
    writtenOut.reset();
    os::seam::powerLoss(os::seam::PowerLoss::random, rng());
    os::seam::reset();
    os::seam::arm();
    os::seam::trackDurability(true);
    inMemory = openIndex(paths[0], false);
    writtenOut = openIndex(paths[1], false);
    ASSERT_TRUE(inMemory && writtenOut);
    model = committed;
  }

  void compareBoth(uint32_t step) {
    storage_error error = em_no_errors;
    const bool poolFull = !inMemory->poolIsEmpty();
    if (poolFull) ++searchesOverAFullPool;
    // The old way: the pool becomes a chain before the search.
    if (!writtenOut->poolIsEmpty()) {
      (void)writtenOut->optimizeStep(error);
      ASSERT_EQ(error, em_no_errors);
    }
    const uint32_t clusters = inMemory->fileClusterCount();
    const uint32_t chains = inMemory->chainCount();
    const uint64_t writes = os::seam::changingCalls();
    for (int mode : {1, 0, -1}) {
      ASSERT_EQ(dump(*inMemory, mode), dump(*writtenOut, mode))
          << "step " << step << " mode " << mode;
      IndexChecker check(*inMemory, model, mode, rng);
      ASSERT_TRUE(check.all(keys.probes(6))) << "step " << step << ": " << check.failure;
    }
    // Searching wrote nothing and left the pool where it was.
    EXPECT_EQ(os::seam::changingCalls(), writes);
    EXPECT_EQ(inMemory->fileClusterCount(), clusters);
    EXPECT_EQ(inMemory->chainCount(), chains);
    EXPECT_EQ(inMemory->poolIsEmpty(), !poolFull);
  }

  std::mt19937 rng;
  KeySource keys;
  ScratchFolder folder;
  std::unique_ptr<merge_index> inMemory;
  std::unique_ptr<merge_index> writtenOut;
  IndexModel model;
  IndexModel committed;
  uint32_t nextDocument = 0;
};

TEST(MergeIndexModel, SearchingThePoolInMemoryEqualsSearchingItWrittenOut) {
  os::seam::Guard guard;
  uint32_t searchesOverAFullPool = 0, crashes = 0;
  // The largest clusters give the pool levels that are viewed one by one.
  for (uint32_t seed : {11u, 12u, 13u, 14u}) {
    LockstepRound round(seed == 14u ? 1u << 20 : seed == 13u ? 1u << 17 : 1u << 16, seed);
    round.run(30);
    if (::testing::Test::HasFatalFailure()) return;
    searchesOverAFullPool += round.searchesOverAFullPool;
    crashes += round.crashes;
  }
  EXPECT_GT(searchesOverAFullPool, 20u);
  EXPECT_GT(crashes, 0u);
}

// ---- targeted tests ---------------------------------------------------------

// Adds distinct keys (prefix + counter) until the pool has been written out
// `pourOuts` times by itself.
void fillPools(merge_index& mi, IndexModel& model, const std::string& prefix, int pourOuts,
               uint32_t& counter) {
  for (int done = 0; done < pourOuts;) {
    // Long keys keep the number of entries per cluster small.
    char key[32];
    std::snprintf(key, sizeof key, "%s%08u", prefix.c_str(), counter);
    addEntry(mi, model, key + std::string(60, '.'), counter % 5000, false);
    if (::testing::Test::HasFatalFailure()) return;
    ++counter;
    if (mi.poolIsEmpty()) ++done;
  }
}

std::vector<uint32_t> chainLengths(const merge_index& mi) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < mi.chainCount(); ++i) out.push_back(mi.chainLength(i));
  return out;
}

void expectModel(merge_index& mi, const IndexModel& model, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> probes{"", "K", "K0000", "Z", "A"};
  std::vector<std::string> keys;
  for (const auto& [key, docs] : model.entries) keys.push_back(key);
  for (int i = 0; i < 5 && !keys.empty(); ++i) probes.push_back(keys[rng() % keys.size()]);
  EXPECT_EQ(compare(mi, model, rng, probes), "");
}

class MergeIndexTest : public ::testing::Test {
 protected:
  std::unique_ptr<merge_index> create(uint32_t length, uint32_t multiplier) {
    auto mi = std::make_unique<merge_index>();
    storage_error error = em_no_errors;
    mi->create(path, length, multiplier, error);
    EXPECT_EQ(error, em_no_errors);
    return mi;
  }
  ScratchFolder folder;
  std::string path = folder.file("t.index");
  IndexModel model;
  uint32_t counter = 0;
};

TEST_F(MergeIndexTest, ANewIndexIsCommittedWithItsCatalogCluster) {
  auto mi = create(1u << 16, 7);
  EXPECT_EQ(mi->state(), state_after_commit);
  EXPECT_FALSE(mi->isChanged());
  EXPECT_EQ(std::filesystem::file_size(path), 0x40000u + (1u << 16));
  commit(*mi);
  mi->close();
  EXPECT_EQ(mi->state(), state_closed);
  mi = openIndex(path, false);
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(mi->clusterLength(), 1u << 16);
  EXPECT_EQ(mi->mergeMultiplier(), 7u);
  EXPECT_EQ(mi->chainCount(), 0u);
  expectModel(*mi, model, 1);
  commit(*mi);
  mi->close();
}

// With multiplier 2, neighbouring chains of 1 and 1 cluster merge (both of
// level 0); chains of 2 and 1 do not (levels 1 and 0).
TEST_F(MergeIndexTest, ThePolicyMergesNeighboursOfEqualLevel) {
  auto mi = create(1u << 16, 2);
  fillPools(*mi, model, "K", 1, counter);
  EXPECT_EQ(chainLengths(*mi), std::vector<uint32_t>{1});
  fillPools(*mi, model, "K", 1, counter);
  EXPECT_EQ(chainLengths(*mi), std::vector<uint32_t>{2});
  addEntry(*mi, model, "A", 1, false);
  commit(*mi);
  EXPECT_EQ(chainLengths(*mi), (std::vector<uint32_t>{2, 1}));
  addEntry(*mi, model, "B", 1, false);
  commit(*mi);  // 1 and 1 again: merged into one small cluster
  EXPECT_EQ(chainLengths(*mi), (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(mi->mergesInProgress(), 0u);
  expectModel(*mi, model, 2);
  commit(*mi);
  mi->close();
}

// A merge larger than its budget goes on over later pour-outs, survives a
// commit, a restart and a crash between the commit phases, and ends equal to
// the model.
TEST_F(MergeIndexTest, AMergeLargerThanItsBudgetContinuesAcrossCommitsAndRestarts) {
  os::seam::Guard guard;
  auto mi = create(1u << 16, 2);
  // Chains 2, 1, then 1 more: 1 and 1 merge into 2, and the new pair 2 and
  // 2 needs four output clusters while only two units of budget are left.
  fillPools(*mi, model, "K", 4, counter);
  ASSERT_EQ(mi->mergesInProgress(), 1u);
  commit(*mi);
  IndexModel committed = model;
  EXPECT_EQ(mi->mergesInProgress(), 1u);
  expectModel(*mi, model, 3);
  commit(*mi);
  mi->close();

  mi = openIndex(path, false);
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(mi->mergesInProgress(), 1u);
  expectModel(*mi, model, 4);
  // More entries end the merge; the commit is interrupted between its
  // phases, so the restart finds the merge as it was committed.
  fillPools(*mi, model, "L", 1, counter);
  EXPECT_EQ(mi->mergesInProgress(), 0u);
  storage_error error = em_no_errors;
  mi->commitStart(error);
  ASSERT_EQ(error, em_no_errors);
  mi.reset();
  mi = openIndex(path, true);
  ASSERT_NE(mi, nullptr);
  EXPECT_EQ(mi->mergesInProgress(), 1u);
  model = committed;
  expectModel(*mi, model, 5);
  // optimizeStep finishes the merge and then merges down to one chain.
  bool done = false;
  for (int i = 0; i < 20 && !done; ++i) {
    done = mi->optimizeStep(error);
    ASSERT_EQ(error, em_no_errors);
  }
  EXPECT_TRUE(done);
  EXPECT_EQ(mi->chainCount(), 1u);
  EXPECT_EQ(mi->mergesInProgress(), 0u);
  expectModel(*mi, model, 6);
  commit(*mi);
  commit(*mi);
  mi->close();
  mi = openIndex(path, false);
  ASSERT_NE(mi, nullptr);
  expectModel(*mi, model, 7);
  // An index of one chain and an empty pool is optimized: nothing is written.
  const uint64_t before = os::seam::changingCalls();
  EXPECT_TRUE(mi->optimizeStep(error));
  EXPECT_EQ(os::seam::changingCalls(), before);
  mi->commitStart(error);
  mi->commitFinish(error);
  EXPECT_EQ(os::seam::changingCalls(), before);
  mi->close();
}

// Searching an unchanged index leaves it neutral, and its commit writes
// nothing; adding is allowed again after the search.
TEST_F(MergeIndexTest, ASearchChangesNothingThatACommitWouldWrite) {
  os::seam::Guard guard;
  auto mi = create(1u << 16, 4);
  addEntry(*mi, model, "A", 1, false);
  commit(*mi);
  storage_error error = em_no_errors;
  const uint64_t before = os::seam::changingCalls();
  EXPECT_EQ(mi->countKeys(1, error), 1u);
  EXPECT_EQ(mi->state(), state_neutral);
  mi->commitStart(error);
  mi->commitFinish(error);
  EXPECT_EQ(error, em_no_errors);
  EXPECT_EQ(os::seam::changingCalls(), before);
  addEntry(*mi, model, "B", 2, false);
  commit(*mi);
  expectModel(*mi, model, 8);
  commit(*mi);
  mi->close();
}

// A search right after an add reads the pool where it is: nothing is
// written, no chain appears, and the next add and commit go on as usual.
TEST_F(MergeIndexTest, ASearchAfterAnAddWritesNothing) {
  os::seam::Guard guard;
  auto mi = create(1u << 16, 4);
  addEntry(*mi, model, "A", 1, false);
  commit(*mi);
  addEntry(*mi, model, "A", 1, true);
  addEntry(*mi, model, "B", 2, false);
  const uint64_t before = os::seam::changingCalls();
  const uint32_t clusters = mi->fileClusterCount();
  storage_error error = em_no_errors;
  EXPECT_EQ(mi->countKeys(1, error), 1u);  // "A" was removed in the pool
  EXPECT_EQ(mi->countKeys(-1, error), 1u);
  EXPECT_EQ(error, em_no_errors);
  expectModel(*mi, model, 3);
  EXPECT_EQ(os::seam::changingCalls(), before);
  EXPECT_EQ(mi->fileClusterCount(), clusters);
  EXPECT_EQ(mi->chainCount(), 1u);
  EXPECT_FALSE(mi->poolIsEmpty());
  // A later add makes the next search see it.
  addEntry(*mi, model, "C", 3, false);
  EXPECT_EQ(mi->countKeys(1, error), 2u);
  expectModel(*mi, model, 4);
  commit(*mi);
  EXPECT_TRUE(mi->poolIsEmpty());
  expectModel(*mi, model, 5);
  commit(*mi);
  mi->close();
}

TEST_F(MergeIndexTest, ADocumentNumberOfTwoToThePowerThirtyIsRefused) {
  auto mi = create(1u << 16, 2);
  storage_error error = em_no_errors;
  const key_buffer k = keyOf("A");
  mi->add(k.key(), 2 * ((1u << 30) - 1) + 1, error);
  EXPECT_EQ(error, em_no_errors);
  mi->add(k.key(), 2 * (1u << 30), error);
  EXPECT_EQ(error, em_number_too_large);
}

// A batch gives the index what adding its entries one by one gives.
TEST_F(MergeIndexTest, ABatchEqualsItsEntriesAddedOneByOne) {
  struct Entry {
    std::string key;
    uint32_t doc;
    bool removed;
  };
  auto many = [](const std::string& prefix, uint32_t n, bool sameKey) {
    std::vector<Entry> out;
    for (uint32_t i = 0; i < n; ++i) {
      out.push_back({sameKey ? prefix : prefix + std::to_string(i * 7919 % n), i, i % 3 == 0});
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Entry> before;  // added one by one first
    std::vector<Entry> batch;
    uint32_t clustersAtLeast;   // in the chains once the batch is in
  };
  const std::vector<Case> cases = {
      {"duplicates within the batch",
       {},
       {{"A", 1, false}, {"B", 2, false}, {"A", 1, false}, {"", 4, false}, {"A", 1, false}},
       0},
      {"key and document already in the pool",
       {{"A", 1, false}, {"B", 2, true}, {"C", 3, false}},
       {{"A", 1, true}, {"B", 2, false}, {"C", 5, false}},
       0},
      {"withdrawn and current entries of one document",
       {},
       {{"A", 3, true}, {"A", 3, false}, {"B", 3, false}, {"B", 3, true}, {"A", 2, true}},
       0},
      {"a batch larger than the pool's room", many("K", 1000, false), many("W", 30000, false), 5},
      {"one key with more documents than a cluster holds", {}, many("HOT", 40000, true), 2},
  };
  uint32_t seed = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    merge_index mi;
    storage_error error = em_no_errors;
    mi.create(scratch.file("b.index"), 1u << 16, 2, error);
    ASSERT_EQ(error, em_no_errors);
    IndexModel expected;
    for (const Entry& e : c.before) addEntry(mi, expected, e.key, e.doc, e.removed);
    key_batch batch;
    for (const Entry& e : c.batch) {
      const uint32_t word = e.doc * 2 + (e.removed ? 1 : 0);
      batch.add(keyOf(e.key).key(), word);
      expected.add(e.key, word);
    }
    mi.add(batch, error);
    ASSERT_EQ(error, em_no_errors);
    uint32_t clusters = 0;
    for (uint32_t i = 0; i < mi.chainCount(); ++i) clusters += mi.chainLength(i);
    EXPECT_GE(clusters, c.clustersAtLeast);
    expectModel(mi, expected, ++seed);
    commit(mi);
    mi.close();
  }
}

TEST_F(MergeIndexTest, ABatchWithADocumentNumberOfTwoToThePowerThirtyAddsNothing) {
  auto mi = create(1u << 16, 2);
  key_batch batch;
  batch.add(keyOf("A").key(), 2);
  batch.add(keyOf("B").key(), 2 * (1u << 30));
  storage_error error = em_no_errors;
  mi->add(batch, error);
  EXPECT_EQ(error, em_number_too_large);
  EXPECT_TRUE(mi->poolIsEmpty());
}

// Info blocks as a crash or damage leaves them.
class MergeIndexInfoBlocks : public MergeIndexTest {
 protected:
  std::string block(int n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(n * 65536);
    std::string bytes(65536, '\0');
    in.read(bytes.data(), 65536);
    return bytes;
  }
  void writeBlock(int n, const std::string& bytes) {
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(n * 65536);
    io.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  storage_error openError(bool recover) {
    merge_index mi;
    storage_error error = em_no_errors;
    mi.open(path, recover, error);
    if (error == em_no_errors) mi.close();
    return error;
  }
};

// The second commit phase was cut after block 2: recovery takes block 3,
// the previous commit, and repairs the other blocks.
TEST_F(MergeIndexInfoBlocks, RecoveryTakesBlockThreeWhenBlocksTwoAndThreeDiffer) {
  auto mi = create(1u << 16, 3);
  addEntry(*mi, model, "OLD", 1, false);
  commit(*mi);
  const IndexModel old = model;
  const std::string previous = block(2);
  addEntry(*mi, model, "NEW", 2, false);
  commit(*mi);
  commit(*mi);
  mi->close();
  writeBlock(3, previous);
  EXPECT_EQ(openError(false), em_no_errors);  // blocks 0 and 1 agree
  writeBlock(3, previous);
  mi = openIndex(path, true);
  ASSERT_NE(mi, nullptr);
  expectModel(*mi, old, 9);
  commit(*mi);
  mi->close();
  for (int n = 0; n < 4; ++n) EXPECT_EQ(block(n), previous) << n;
}

TEST_F(MergeIndexInfoBlocks, DamagedInfoBlocksAreRefused) {
  auto mi = create(1u << 16, 3);
  addEntry(*mi, model, "A", 1, false);
  commit(*mi);
  commit(*mi);
  mi->close();
  const std::string good = block(0);
  auto withField = [&](uint32_t offset, uint32_t value) {
    std::string bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  // Blocks 0 and 1 differ: refused without the recover flag.
  writeBlock(1, withField(8, 0));
  EXPECT_EQ(openError(false), em_bad_format);
  writeBlock(1, good);
  // A multiplier outside 2..100, or a catalog cluster beyond the file.
  for (const std::string& bad : {withField(4, 1), withField(4, 101), withField(8, 1000)}) {
    writeBlock(0, bad);
    writeBlock(1, bad);
    EXPECT_EQ(openError(false), em_bad_format);
  }
  writeBlock(0, good);
  writeBlock(1, good);
  mi = openIndex(path, false);
  ASSERT_NE(mi, nullptr);
  expectModel(*mi, model, 10);
  commit(*mi);
  mi->close();
}

}  // namespace
