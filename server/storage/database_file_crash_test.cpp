// database_file under crashes: the machine stops at every changing call of
// each commit phase in turn (a process crash, a power loss that drops the
// unsynced blocks, and power losses that keep, drop or tear them at random),
// and the file is reopened the way start-up would open it. It must show
// either the old or the new committed state, exactly, never a mixture, and
// stay usable for further commits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "storage/database_file.h"
#include "storage/database_file_test_model.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

using os::seam::PowerLoss;

constexpr uint64_t kBlock = 65536;
constexpr uint32_t kLocal = database_file::local_table_length;
constexpr size_t kHeaderBytes = 28;

// The crash model lives in the seam (the order of writes and syncs), not in
// the disk: the page cache and recorded syncs make the hundreds of reopenings
// cheap without changing what is tested.
void fastDisk() {
  os::seam::refuseDirectIo(true);
  os::seam::simulateSyncs(true);
}

std::string headerBlock(const std::string& path, int block) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(block * kBlock));
  std::string bytes(kBlock, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool sameHeader(const std::string& a, const std::string& b) {
  return a.compare(0, kHeaderBytes, b, 0, kHeaderBytes) == 0;
}

// A committed store of two local tables whose free list is not empty: local
// table 0 moved in the second commit, so its first place is free.
struct Template {
  ScratchFolder folder;
  std::string path = folder.file("template.table");
  StoreModel model;

  Template() {
    database_file store;
    EXPECT_EQ(store.create(path), 0);
    for (uint32_t n = 0; n < kLocal + 10; ++n) {
      std::string text = "r" + std::to_string(n);
      addText(store, text);
      model.push_back({text});
    }
    EXPECT_EQ(store.commitStart(), 0);
    EXPECT_EQ(store.commitFinish(), 0);
    EXPECT_EQ(store.rewriteRecord(1, "one", 3), 0);
    model[1].bytes = "one";
    EXPECT_EQ(store.commitStart(), 0);
    EXPECT_EQ(store.commitFinish(), 0);
    EXPECT_EQ(store.release(), 0);
  }
};

// The changes of the interrupted commit: local table 0 goes to the free place
// (overwritten in place), local table 1 moves to the end of the file, and the
// record bytes span several blocks.
void change(database_file& store, StoreModel& model) {
  ASSERT_EQ(store.rewriteRecord(2, "two", 3), 0);
  model[2].bytes = "two";
  ASSERT_EQ(store.deleteRecord(kLocal + 1), 0);
  model[kLocal + 1].deleted = true;
  std::string big(3 * kBlock + 123, 'b');
  for (int i = 0; i < 3; ++i) {
    big[i] = static_cast<char>('0' + i);
    addText(store, big);
    model.push_back({big});
  }
  addText(store, "");
  model.push_back({""});
}

// Opens the crashed file as start-up does after an interrupted commit (the
// commit marker is still there): with the recover flag, then normally. The
// newer header is expected exactly when block 2 holds it.
void checkStartUp(const std::string& path, const std::string& oldHeader, const StoreModel& before,
                  const StoreModel& after) {
  bool expectNew = !sameHeader(headerBlock(path, 2), oldHeader);
  StoreModel expected = expectNew ? after : before;
  {
    database_file store;
    ASSERT_EQ(store.open(path, true), 0);
    EXPECT_TRUE(storeMatches(store, expected)) << (expectNew ? "new state" : "old state");
    // The recovered store takes further commits without harming this state.
    addText(store, "later");
    expected.push_back({"later"});
    ASSERT_EQ(store.rewriteRecord(0, "zero", 4), 0);
    expected[0].bytes = "zero";
    ASSERT_EQ(store.commitStart(), 0);
    ASSERT_EQ(store.commitFinish(), 0);
    ASSERT_EQ(store.release(), 0);
  }
  database_file store;
  ASSERT_EQ(store.open(path, false), 0);
  EXPECT_TRUE(storeMatches(store, expected));
}

// Opens the crashed file normally, as if the marker were missing: it shows
// the state of header blocks 0-1, or refuses with 7 when they differ.
void checkNormalOpen(const std::string& path, const std::string& oldHeader,
                     const StoreModel& before, const StoreModel& after) {
  std::string block0 = headerBlock(path, 0);
  database_file store;
  if (block0 != headerBlock(path, 1)) {
    EXPECT_EQ(store.open(path, false), database_file::result_damaged);
    return;
  }
  ASSERT_EQ(store.open(path, false), 0);
  EXPECT_TRUE(storeMatches(store, sameHeader(block0, oldHeader) ? before : after));
}

TEST(DatabaseFileCrash, EveryStepOfBothCommitPhasesLeavesTheOldOrTheNewState) {
  struct Case {
    const char* phase;
    bool secondPhase;
    PowerLoss loss;
    uint64_t seed;
  };
  std::vector<Case> cases = {
      {"first phase, process crash", false, PowerLoss::keepAll, 0},
      {"first phase, unsynced writes lost", false, PowerLoss::dropUnsynced, 0},
      {"first phase, random power loss", false, PowerLoss::random, 1},
      {"second phase, process crash", true, PowerLoss::keepAll, 0},
      {"second phase, unsynced writes lost", true, PowerLoss::dropUnsynced, 0},
      {"second phase, random power loss", true, PowerLoss::random, 2},
  };
  if (std::getenv("VORL_LONG_TESTS") != nullptr) {
    for (uint64_t seed = 3; seed < 43; ++seed) {
      cases.push_back({"random power loss", seed % 2 == 0, PowerLoss::random, seed});
    }
  }
  Template base;
  std::string oldHeader = headerBlock(base.path, 0);
  ScratchFolder work;
  std::string path = work.file("t.table");
  std::string copy = work.file("copy.table");

  for (const Case& c : cases) {
    bool completed = false;
    uint64_t step = 1;
    for (; !completed && step < 200; ++step) {
      SCOPED_TRACE(std::string(c.phase) + ", seed " + std::to_string(c.seed) + ", crash at step " +
                   std::to_string(step));
      std::filesystem::copy_file(base.path, path, std::filesystem::copy_options::overwrite_existing);
      StoreModel after = base.model;
      os::seam::Guard seam;
      os::seam::trackDurability(true);
      fastDisk();
      auto store = std::make_unique<database_file>();
      ASSERT_EQ(store->open(path, false), 0);
      change(*store, after);
      if (c.secondPhase) {
        ASSERT_EQ(store->commitStart(), 0);
      }

      os::seam::crashAt(step);
      try {
        ASSERT_EQ(c.secondPhase ? store->commitFinish() : store->commitStart(), 0);
        completed = true;
      } catch (const os::seam::SimulatedCrash&) {
      }
      if (completed) {
        // The phase needed fewer changing calls than `step`: every crash
        // point has been tried. Finish the commit and check it.
        os::seam::reset();
        fastDisk();
        if (!c.secondPhase) {
          ASSERT_EQ(store->commitFinish(), 0);
        }
        ASSERT_EQ(store->release(), 0);
        database_file reopened;
        ASSERT_EQ(reopened.open(path, false), 0);
        EXPECT_TRUE(storeMatches(reopened, after));
        break;
      }
      store.reset();  // the dead process lets go of the file
      os::seam::powerLoss(c.loss, c.seed * 1000 + step);
      os::seam::reset();  // the machine restarts
      fastDisk();
      std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
      checkNormalOpen(copy, oldHeader, base.model, after);
      checkStartUp(path, oldHeader, base.model, after);
      if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(completed) << c.phase;
    EXPECT_GT(step, 3u) << c.phase << ": too few crash points to mean anything";
  }
}

// Changes spread over more local tables than a store keeps by right, all
// of them kept in the table memory until the commit: a power loss before the
// commit gives the old state, one right after it the new state.
TEST(DatabaseFileCrash, ChangesKeptInTheTableMemoryAreDurableExactlyAtTheCommit) {
  constexpr uint32_t kTables = database_file::loaded_local_tables + 4;
  TableMemoryForTest memory(kTables);
  ScratchFolder folder;
  const std::string path = folder.file("t.table");
  StoreModel committed;
  {
    database_file store;
    ASSERT_EQ(store.create(path), 0);
    fillLocalTables(store, committed, kTables);
    ASSERT_EQ(store.commitStart(), 0);
    ASSERT_EQ(store.commitFinish(), 0);
    ASSERT_EQ(store.release(), 0);
  }
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "power loss after the commit" : "power loss before the commit");
    StoreModel changed = committed;
    os::seam::Guard seam;
    os::seam::trackDurability(true);
    fastDisk();
    auto store = std::make_unique<database_file>();
    ASSERT_EQ(store->open(path, false), 0);
    touchEveryLocalTable(*store, changed, commit ? 2 : 1);
    ASSERT_EQ(store->loadedTableCount(), kTables);
    if (commit) {
      ASSERT_EQ(store->commitStart(), 0);
      ASSERT_EQ(store->commitFinish(), 0);
    }
    store.reset();
    os::seam::powerLoss(PowerLoss::dropUnsynced, 7);
    os::seam::reset();
    fastDisk();
    database_file reopened;
    ASSERT_EQ(reopened.open(path, false), 0);
    EXPECT_TRUE(storeMatches(reopened, commit ? changed : committed));
    ASSERT_EQ(reopened.release(), 0);
  }
}

// The second phase cut short between block 2 and block 3 leaves them
// different. Recovery takes block 2, the newer header, whose data became
// durable in the first phase; only a block 2 that does not check out falls
// back to block 3. Either way all four blocks agree afterwards.
TEST(DatabaseFileCrash, BlocksTwoAndThreeThatDifferGiveTheNewestSoundCommit) {
  struct Case {
    const char* what;
    bool damageBlockTwo;
    bool expectNew;
  };
  const Case cases[] = {
      {"block 3 still old", false, true},
      {"block 2 unreadable, block 3 old", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Template base;
    std::string path = base.path;
    std::string oldHeader = headerBlock(path, 0);
    StoreModel after = base.model;
    {
      database_file store;
      ASSERT_EQ(store.open(path, false), 0);
      change(store, after);
      ASSERT_EQ(store.commitStart(), 0);
      ASSERT_EQ(store.commitFinish(), 0);
      ASSERT_EQ(store.release(), 0);
    }
    {
      std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
      io.seekp(static_cast<std::streamoff>(3 * kBlock));
      io.write(oldHeader.data(), static_cast<std::streamsize>(oldHeader.size()));
      if (c.damageBlockTwo) {
        io.seekp(static_cast<std::streamoff>(2 * kBlock + 24));  // the tables' CRC
        io.write("\x01\x02\x03\x04", 4);
      }
    }
    database_file store;
    ASSERT_EQ(store.open(path, true), 0);
    EXPECT_TRUE(storeMatches(store, c.expectNew ? after : base.model));
    ASSERT_EQ(store.release(), 0);
    std::string block0 = headerBlock(path, 0);
    EXPECT_EQ(sameHeader(block0, oldHeader), !c.expectNew);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(headerBlock(path, i), block0) << "block " << i;
  }
}

}  // namespace
