// database_file against an in-memory model: random adds, rewrites, deletes,
// reads, commits, reopenings, failing disk calls and crashes with power loss,
// driven by a fixed seed. The model keeps the last committed state and the
// current one (and, between the two commit phases, the state being
// committed); after every restart the store must show exactly one of the
// states the model allows. VORL_LONG_TESTS multiplies the number of steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "storage/block_cache.h"
#include "storage/database_file.h"
#include "storage/database_file_test_model.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

using os::seam::Op;
using os::seam::PowerLoss;

constexpr uint32_t kMaxRecords = 40000;  // enough for three local tables

class ModelRun {
 public:
  explicit ModelRun(uint64_t seed) : random_(seed) {
    restartSeam();
    store_ = std::make_unique<database_file>();
    EXPECT_EQ(store_->create(path_), 0);
  }

  void step() {
    unsigned pick = below(100);
    if (pick < 60) {
      ASSERT_EQ(change(), 0);
    } else if (pick < 70) {
      read();
    } else if (pick < 72) {
      ASSERT_EQ(burst(), 0);
    } else if (pick < 84) {
      ASSERT_EQ(commit(), 0);
    } else if (pick < 90) {
      reopen();
    } else if (pick < 93) {
      failDisk();
    } else {
      crash();
    }
  }

  // Everything the store holds equals the current state.
  void checkAll() { EXPECT_TRUE(storeMatches(*store_, current_)); }

 private:
  unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

  std::string bytes() {
    unsigned kind = below(100);
    size_t length = kind < 5    ? 0
                    : kind < 65 ? 1 + below(100)
                    : kind < 93 ? 100 + below(4000)
                                : 4000 + below(150000);
    std::string text(length, '\0');
    uint64_t x = random_();
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((x >> (i % 8 * 8)) + i / 8);
    return text;
  }

  uint32_t anyNumber() { return static_cast<uint32_t>(random_() % current_.size()); }

  // ---- operations on the open store ----------------------------------------
  // A change answers the store's code and enters the model only when it
  // succeeded; the callers decide whether a failure is allowed.

  int32_t add() {
    if (current_.size() >= kMaxRecords) return 0;
    std::string text = bytes();
    uint32_t number = 0;
    int32_t code = store_->addRecord(text.empty() ? nullptr : text.data(),
                                     static_cast<uint32_t>(text.size()), number);
    if (code != 0) return code;
    EXPECT_EQ(number, current_.size());
    touched_.insert(number);
    current_.push_back({text});
    return 0;
  }

  int32_t burst() {
    uint32_t n = 2000 + below(8000);
    for (uint32_t i = 0; i < n && current_.size() < kMaxRecords; ++i) {
      std::string text = std::to_string(i);
      uint32_t number = 0;
      if (int32_t code = store_->addRecord(text.data(), static_cast<uint32_t>(text.size()), number);
          code != 0) {
        return code;
      }
      touched_.insert(number);
      current_.push_back({text});
    }
    return 0;
  }

  int32_t rewrite() {
    if (current_.empty()) return 0;
    uint32_t n = anyNumber();
    std::string text = bytes();
    int32_t code = store_->rewriteRecord(n, text.empty() ? nullptr : text.data(),
                                         static_cast<uint32_t>(text.size()));
    if (code != 0) return code;
    current_[n].bytes = text;
    touched_.insert(n);
    return 0;
  }

  int32_t remove() {
    if (current_.empty()) return 0;
    uint32_t n = anyNumber();
    int32_t code = store_->deleteRecord(n);
    if (current_[n].deleted) {
      return code == database_file::result_already_deleted ? 0 : code == 0 ? -1 : code;
    }
    if (code != 0) return code;
    current_[n].deleted = true;
    touched_.insert(n);
    return 0;
  }

  int32_t change() {
    switch (below(3)) {
      case 0:
        return add();
      case 1:
        return rewrite();
      default:
        return remove();
    }
  }

  void read() {
    if (current_.empty()) return;
    uint32_t n = anyNumber();
    EXPECT_EQ(readText(*store_, n), current_[n].bytes) << "record " << n;
  }

  // Both commit phases; answers the first nonzero code.
  int32_t commit() {
    if (int32_t code = store_->commitStart(); code != 0) return code;
    pending_ = current_;
    if (int32_t code = store_->commitFinish(); code != 0) return code;
    committed();
    return 0;
  }

  void committed() {
    committed_ = current_;
    pending_.reset();
    touched_.clear();
  }

  // Drops the store with or without a commit and opens it again normally.
  void reopen() {
    if (below(2) == 0) {
      ASSERT_EQ(commit(), 0);
      ASSERT_EQ(store_->release(), 0);
    }
    store_.reset();
    current_ = committed_;
    touched_.clear();
    store_ = std::make_unique<database_file>();
    ASSERT_EQ(store_->open(path_, false), 0);
    checkAll();
  }

  // A few changes followed by a commit; stops at the first failure.
  int32_t changesAndCommit() {
    for (unsigned i = below(6); i > 0; --i) {
      if (int32_t code = change(); code != 0) return code;
    }
    return commit();
  }

  // One disk call fails: the operation that meets it answers 6 (a read of
  // damaged data 7), and every later one 8. The restarted server recovers as
  // after a crash.
  void failDisk() {
    static constexpr Op kOps[] = {Op::write, Op::sync, Op::read, Op::setEnd};
    os::seam::failAt(kOps[below(4)], 1 + below(8), EIO);
    int32_t code = 0;
    for (int round = 0; round < 5 && code == 0; ++round) code = changesAndCommit();
    if (code != 0) {
      EXPECT_TRUE(code == database_file::result_io_failed || code == database_file::result_damaged)
          << code;
      EXPECT_EQ(store_->state(), database_file::state_disk_error);
      uint32_t count = 0, live = 0;
      EXPECT_EQ(store_->getLength(count, live), database_file::result_disk_error);
      EXPECT_EQ(store_->commitStart(), database_file::result_disk_error);
    }
    restart(PowerLoss::keepAll);
  }

  // The machine stops at a random changing call within the next changes and
  // commit, or right after them, and loses some unsynced writes.
  void crash() {
    os::seam::crashAt(1 + below(60));
    try {
      EXPECT_EQ(changesAndCommit(), 0);
      os::seam::crashAt(1);
      store_.reset();  // its closing flush meets the crash point
    } catch (const os::seam::SimulatedCrash&) {
    }
    static constexpr PowerLoss kLosses[] = {PowerLoss::keepAll, PowerLoss::dropUnsynced,
                                            PowerLoss::random};
    restart(kLosses[below(3)]);
  }

  // The process dies (after a crash or a disk failure), the machine comes
  // back and the store is opened as start-up does after an interrupted
  // commit. It must show the last finished commit or, when the second phase
  // had begun, the one being committed.
  void restart(PowerLoss loss) {
    store_.reset();
    os::seam::powerLoss(loss, random_());
    restartSeam();
    store_ = std::make_unique<database_file>();
    ASSERT_EQ(store_->open(path_, true), 0) << "after a crash";
    bool isCommitted = matches(committed_);
    bool isPending = pending_ && matches(*pending_);
    ASSERT_TRUE(isCommitted || isPending) << "neither the old nor the new state";
    current_ = isCommitted ? committed_ : *pending_;
    committed();
    // Later openings are normal ones.
    ASSERT_EQ(store_->release(), 0);
    store_ = std::make_unique<database_file>();
    ASSERT_EQ(store_->open(path_, false), 0);
  }

  // The store equals `model` in its counts, in every record changed since
  // the last commit and in a sample of the others.
  bool matches(const StoreModel& model) {
    uint32_t count = 0, live = 0, modelLive = 0;
    if (store_->getLength(count, live) != 0) return false;
    for (const ModelRecord& r : model) modelLive += r.deleted ? 0 : 1;
    if (count != model.size() || live != modelLive) return false;
    std::set<uint32_t> numbers;
    for (uint32_t n : touched_) {
      if (n < count) numbers.insert(n);
    }
    for (int i = 0; i < 100 && count > 0; ++i) numbers.insert(static_cast<uint32_t>(random_() % count));
    std::string bytes;
    for (uint32_t n : numbers) {
      uint32_t length = 0;
      bool deleted = false;
      if (store_->getRecordLength(n, length) != 0 || store_->isDeleted(n, deleted) != 0) {
        return false;
      }
      bytes.assign(length, '\0');
      if (store_->readRecord(n, bytes.data()) != 0) return false;
      if (bytes != model[n].bytes || deleted != model[n].deleted) return false;
    }
    return true;
  }

  // Every restart is a fresh machine: durability is tracked from here, and
  // syncs and the page cache keep the many reopenings cheap (the crash model
  // lives in the seam, not in the disk).
  void restartSeam() {
    os::seam::reset();
    os::seam::trackDurability(true);
    os::seam::refuseDirectIo(true);
    os::seam::simulateSyncs(true);
  }

  ScratchFolder folder_;
  std::string path_ = folder_.file("m.table");
  std::mt19937_64 random_;
  std::unique_ptr<database_file> store_;
  StoreModel committed_, current_;
  std::optional<StoreModel> pending_;  // being committed, between the phases
  std::set<uint32_t> touched_;         // numbers changed since the last commit
};

// With the block cache so small that blocks keep leaving it, and off.
TEST(DatabaseFileModel, RandomOperationsCrashesAndFailuresMatchTheModel) {
  int steps = 600;
  if (std::getenv("VORL_LONG_TESTS") != nullptr) steps *= 25;
  for (size_t cacheBytes : {8 * size_t{buffer_size}, size_t{0}}) {
    SCOPED_TRACE("block cache " + std::to_string(cacheBytes));
    block_cache::shared().setBudget(cacheBytes);
    os::seam::Guard seam;
    ModelRun run(20240611);
    for (int i = 0; i < steps && !HasFatalFailure(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      run.step();
      if (i % 150 == 149) run.checkAll();
    }
    run.checkAll();
  }
  block_cache::shared().setBudget(block_cache::default_budget);
}

}  // namespace
