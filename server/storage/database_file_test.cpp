// database_file: the file layout, record operations across local tables,
// reopening, damage detection and the recover flag.
#include "storage/database_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "storage/database_file_test_model.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

constexpr uint64_t kBlock = 65536;
constexpr uint32_t kLocal = database_file::local_table_length;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

template <class T>
T readAt(const std::string& path, uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  T value{};
  in.read(reinterpret_cast<char*>(&value), sizeof value);
  return value;
}

void flipByte(const std::string& path, uint64_t offset) {
  std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
  io.seekg(static_cast<std::streamoff>(offset));
  char c = 0;
  io.get(c);
  io.seekp(static_cast<std::streamoff>(offset));
  io.put(static_cast<char>(c ^ 0x5A));
}

// Where things are in a committed store file, read from its header block 0.
struct Layout {
  std::string path;
  uint64_t copy() const { return readAt<uint32_t>(path, 20) == 0 ? 0x40000 : 0x100000; }
  uint64_t localTable(uint32_t g) const {
    return uint64_t{readAt<uint32_t>(path, copy() + 4 * g)} * kBlock;
  }
  uint64_t record(uint32_t n) const {
    return readAt<uint64_t>(path, localTable(n / kLocal) + 8 * (n % kLocal)) >> 1;
  }
};

std::string recordText(uint32_t n) { return "record " + std::to_string(n) + std::string(n % 50, '.'); }

TEST(DatabaseFile, ANewStoreIsTheEmptyLayout) {
  ScratchFolder folder;
  std::string path = folder.file("t.table");
  database_file store;
  ASSERT_EQ(store.create(path), 0);
  EXPECT_EQ(store.state(), database_file::state_data_unchanged);
  ASSERT_EQ(store.release(), 0);

  std::string file = contents(path);
  ASSERT_EQ(file.size(), 1835008u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(file.substr(i * kBlock, kBlock), file.substr(0, kBlock));
  std::string zeroTables(3 * 65536 * 4, '\0');
  EXPECT_EQ(readAt<uint64_t>(path, 0), 0x1C0000u);                        // end offset
  EXPECT_EQ(readAt<uint64_t>(path, 8), 0u);                               // records, deleted
  EXPECT_EQ(readAt<uint64_t>(path, 16), 0u);                              // free list, copy A
  EXPECT_EQ(readAt<uint32_t>(path, 24), crc32::of(zeroTables));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(file.substr(i * kBlock + 28, kBlock - 28), std::string(kBlock - 28, '\0'));
  }
  EXPECT_EQ(file.find_first_not_of('\0', 4 * kBlock), std::string::npos);

  database_file again;
  ASSERT_EQ(again.open(path, false), 0);
  EXPECT_TRUE(storeMatches(again, {}));
}

TEST(DatabaseFile, RecordsLiveAcrossLocalTablesAndCommits) {
  ScratchFolder folder;
  std::string path = folder.file("t.table");
  StoreModel model;
  {
    database_file store;
    ASSERT_EQ(store.create(path), 0);
    for (uint32_t n = 0; n < kLocal + 20; ++n) {
      ASSERT_EQ(addText(store, recordText(n)), n);
      model.push_back({recordText(n)});
    }
    uint64_t endBefore = std::filesystem::file_size(path);
    ASSERT_EQ(store.commitStart(), 0);
    ASSERT_EQ(store.commitFinish(), 0);
    EXPECT_GT(std::filesystem::file_size(path), endBefore);
    EXPECT_TRUE(storeMatches(store, model));
    ASSERT_EQ(store.release(), 0);
  }
  // Record 16,384 starts local table 1, stored after local table 0.
  Layout layout{path};
  EXPECT_NE(layout.localTable(0), 0u);
  EXPECT_GT(layout.localTable(1), layout.localTable(0));
  EXPECT_EQ(layout.localTable(2), 0u);
  EXPECT_EQ(layout.record(kLocal), layout.localTable(0) + 4 * kBlock);

  database_file store;
  ASSERT_EQ(store.open(path, false), 0);
  EXPECT_TRUE(storeMatches(store, model));
  // Alternate between the two local tables.
  for (uint32_t n : {3u, kLocal + 3, 5u, kLocal + 19, 0u}) {
    std::string text = "new " + std::to_string(n);
    ASSERT_EQ(store.rewriteRecord(n, text.data(), static_cast<uint32_t>(text.size())), 0);
    model[n].bytes = text;
  }
  for (uint32_t n : {4u, kLocal + 4}) {
    ASSERT_EQ(store.deleteRecord(n), 0);
    model[n].deleted = true;
  }
  EXPECT_EQ(store.state(), database_file::state_data_changed);
  EXPECT_TRUE(storeMatches(store, model));
  ASSERT_EQ(store.commitStart(), 0);
  EXPECT_EQ(store.state(), database_file::state_actual_commit_started);
  ASSERT_EQ(store.commitFinish(), 0);
  ASSERT_EQ(store.release(), 0);

  database_file reopened;
  ASSERT_EQ(reopened.open(path, false), 0);
  EXPECT_TRUE(storeMatches(reopened, model));
}

// More local tables than are kept in memory, changed in turn: the ones that
// make room are written out and read back, within a commit and across one.
TEST(DatabaseFile, ChangesSpreadOverManyLocalTablesSurviveTheirEviction) {
  constexpr uint32_t kTables = database_file::loaded_local_tables + 3;
  ScratchFolder folder;
  std::string path = folder.file("t.table");
  StoreModel model;
  database_file store;
  ASSERT_EQ(store.create(path), 0);
  for (uint32_t n = 0; n < kTables * kLocal; ++n) {
    std::string text = n % 997 == 0 ? recordText(n) : std::string();
    ASSERT_EQ(addText(store, text), n);
    model.push_back({text});
  }
  std::mt19937 random(11);
  auto changeRound = [&](uint32_t round) {
    // Every local table in turn, in a shuffled order each round.
    std::vector<uint32_t> order(kTables);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), random);
    for (uint32_t i = 0; i < 2 * kTables; ++i) {
      uint32_t n = order[i % kTables] * kLocal + random() % kLocal;
      if (i % 5 == 4 && !model[n].deleted) {
        ASSERT_EQ(store.deleteRecord(n), 0);
        model[n].deleted = true;
      } else {
        std::string text = "round " + std::to_string(round) + " " + std::to_string(n);
        ASSERT_EQ(store.rewriteRecord(n, text.data(), static_cast<uint32_t>(text.size())), 0);
        model[n].bytes = text;
      }
      uint32_t probe = static_cast<uint32_t>(random() % model.size());
      ASSERT_EQ(readText(store, probe), model[probe].bytes) << probe;
    }
  };
  for (uint32_t round = 0; round < 3; ++round) changeRound(round);
  ASSERT_TRUE(storeMatches(store, model));
  ASSERT_EQ(store.commitStart(), 0);
  ASSERT_EQ(store.commitFinish(), 0);
  for (uint32_t round = 3; round < 6; ++round) changeRound(round);
  ASSERT_EQ(store.commitStart(), 0);
  ASSERT_EQ(store.commitFinish(), 0);
  ASSERT_TRUE(storeMatches(store, model));
  ASSERT_EQ(store.release(), 0);

  database_file reopened;
  ASSERT_EQ(reopened.open(path, false), 0);
  EXPECT_TRUE(storeMatches(reopened, model));
}

// Within the table memory a store keeps every local table it changes until
// the commit; a second store finds the memory taken and keeps only its own
// first tables. Either way the changes come out right after the commit, and
// a store closed without one shows its last commit.
TEST(DatabaseFile, TheTableMemoryDecidesHowManyLocalTablesStayLoaded) {
  constexpr uint32_t kTables = database_file::loaded_local_tables + 8;
  TableMemoryForTest memory(kTables + 4);
  ScratchFolder folder;
  const std::string pathA = folder.file("a.table"), pathB = folder.file("b.table");
  StoreModel modelA, modelB;
  auto a = std::make_unique<database_file>();
  database_file b;
  ASSERT_EQ(a->create(pathA), 0);
  ASSERT_EQ(b.create(pathB), 0);
  fillLocalTables(*a, modelA, kTables);
  fillLocalTables(b, modelB, kTables);
  for (database_file* store : {a.get(), &b}) {
    ASSERT_EQ(store->commitStart(), 0);
    ASSERT_EQ(store->commitFinish(), 0);
  }
  // Store a keeps all of its tables (its own 32 and 8 of the shared memory);
  // b, loading after it, finds the memory taken and keeps its own 32.
  touchEveryLocalTable(*a, modelA, 1);
  touchEveryLocalTable(b, modelB, 1);
  EXPECT_EQ(a->loadedTableCount(), kTables);
  EXPECT_EQ(b.loadedTableCount(), database_file::loaded_local_tables);
  EXPECT_TRUE(storeMatches(*a, modelA));
  EXPECT_TRUE(storeMatches(b, modelB));
  for (database_file* store : {a.get(), &b}) {
    ASSERT_EQ(store->commitStart(), 0);
    ASSERT_EQ(store->commitFinish(), 0);
  }
  // Changes kept in memory and never committed are gone after a crash of
  // the process (the store dropped without a commit).
  const StoreModel committedA = modelA;
  touchEveryLocalTable(*a, modelA, 2);
  a.reset();
  // The memory a let go of is b's to take.
  touchEveryLocalTable(b, modelB, 2);
  EXPECT_EQ(b.loadedTableCount(), kTables);
  ASSERT_EQ(b.commitStart(), 0);
  ASSERT_EQ(b.commitFinish(), 0);
  ASSERT_EQ(b.release(), 0);

  database_file reopenedA, reopenedB;
  ASSERT_EQ(reopenedA.open(pathA, false), 0);
  ASSERT_EQ(reopenedB.open(pathB, false), 0);
  EXPECT_TRUE(storeMatches(reopenedA, committedA));
  EXPECT_TRUE(storeMatches(reopenedB, modelB));
}

TEST(DatabaseFile, EmptyRecordsDeletionAndNumberBounds) {
  ScratchFolder folder;
  database_file store;
  ASSERT_EQ(store.create(folder.file("t.table")), 0);
  uint32_t number = 0;
  ASSERT_EQ(store.addRecord(nullptr, 0, number), 0);  // reserves number 0
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(readText(store, 0), "");
  ASSERT_EQ(store.rewriteRecord(0, "filled", 6), 0);
  EXPECT_EQ(readText(store, 0), "filled");

  ASSERT_EQ(store.deleteRecord(0), 0);
  EXPECT_EQ(store.deleteRecord(0), database_file::result_already_deleted);
  ASSERT_EQ(store.rewriteRecord(0, "again", 5), 0);
  bool deleted = false;
  ASSERT_EQ(store.isDeleted(0, deleted), 0);
  EXPECT_TRUE(deleted);  // a rewrite keeps the flag
  EXPECT_EQ(readText(store, 0), "again");  // and the record stays readable
  uint32_t count = 0, live = 0;
  ASSERT_EQ(store.getLength(count, live), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(live, 0u);

  uint32_t length = 0;
  EXPECT_EQ(store.getRecordLength(1, length), database_file::result_bad_number);
  EXPECT_EQ(store.readRecord(1, nullptr), database_file::result_bad_number);
  EXPECT_EQ(store.isDeleted(1, deleted), database_file::result_bad_number);
  EXPECT_EQ(store.deleteRecord(~0u), database_file::result_bad_number);
  EXPECT_EQ(store.rewriteRecord(1, "x", 1), database_file::result_bad_number);
  EXPECT_EQ(store.state(), database_file::state_data_changed);  // nothing failed
  ASSERT_EQ(store.commitStart(), 0);
  ASSERT_EQ(store.commitFinish(), 0);
}

TEST(DatabaseFile, ReopeningWithoutACommitShowsTheLastCommit) {
  ScratchFolder folder;
  std::string path = folder.file("t.table");
  StoreModel model;
  {
    database_file store;
    ASSERT_EQ(store.create(path), 0);
    for (uint32_t n = 0; n < 100; ++n) {
      addText(store, recordText(n));
      model.push_back({recordText(n)});
    }
    ASSERT_EQ(store.commitStart(), 0);
    ASSERT_EQ(store.commitFinish(), 0);
    // Changes after the commit, lost when the store is dropped without one.
    for (uint32_t n = 0; n < 3000; ++n) addText(store, std::string(500, 'z'));
    ASSERT_EQ(store.rewriteRecord(7, "lost", 4), 0);
    ASSERT_EQ(store.deleteRecord(8), 0);
  }
  database_file store;
  ASSERT_EQ(store.open(path, false), 0);
  EXPECT_TRUE(storeMatches(store, model));
  // New records take the numbers and the place of the dropped ones.
  EXPECT_EQ(addText(store, "after"), 100u);
  model.push_back({"after"});
  ASSERT_EQ(store.commitStart(), 0);
  ASSERT_EQ(store.commitFinish(), 0);
  ASSERT_EQ(store.release(), 0);
  database_file reopened;
  ASSERT_EQ(reopened.open(path, false), 0);
  EXPECT_TRUE(storeMatches(reopened, model));
}

// A store of two local tables, committed twice so that both table copies and
// the free list are in use.
std::string committedStore(const ScratchFolder& folder, StoreModel& model) {
  std::string path = folder.file("t.table");
  database_file store;
  EXPECT_EQ(store.create(path), 0);
  for (uint32_t n = 0; n < kLocal + 10; ++n) {
    addText(store, recordText(n));
    model.push_back({recordText(n)});
  }
  EXPECT_EQ(store.commitStart(), 0);
  EXPECT_EQ(store.commitFinish(), 0);
  EXPECT_EQ(store.rewriteRecord(1, "one", 3), 0);
  model[1].bytes = "one";
  EXPECT_EQ(store.commitStart(), 0);
  EXPECT_EQ(store.commitFinish(), 0);
  EXPECT_EQ(store.release(), 0);
  return path;
}

// A flipped byte anywhere the store checks is found, answered with 7, and
// leaves the store in its disk-error state, where everything answers 8.
TEST(DatabaseFile, DamageIsDetectedAndStopsTheStore) {
  struct Case {
    const char* what;
    uint64_t (*where)(const Layout&);
    bool atOpen;
  };
  const Case cases[] = {
      {"record bytes", [](const Layout& l) { return l.record(kLocal + 2) + 3; }, false},
      {"local table", [](const Layout& l) { return l.localTable(1) + 0x20000 + 8; }, false},
      {"global tables", [](const Layout& l) { return l.copy() + 0x80000 + 4; }, true},
      {"header block 1", [](const Layout&) { return kBlock + 8; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    StoreModel model;
    std::string path = committedStore(folder, model);
    flipByte(path, c.where(Layout{path}));

    database_file store;
    if (c.atOpen) {
      EXPECT_EQ(store.open(path, false), database_file::result_damaged);
    } else {
      ASSERT_EQ(store.open(path, false), 0);
      EXPECT_EQ(readText(store, 1), "one");
      std::string bytes(1000, '\0');
      EXPECT_EQ(store.readRecord(kLocal + 2, bytes.data()), database_file::result_damaged);
    }
    EXPECT_EQ(store.state(), database_file::state_disk_error);
    uint32_t number = 0, count = 0, live = 0;
    bool deleted = false;
    EXPECT_EQ(store.readRecord(1, nullptr), database_file::result_disk_error);
    EXPECT_EQ(store.addRecord("x", 1, number), database_file::result_disk_error);
    EXPECT_EQ(store.isDeleted(0, deleted), database_file::result_disk_error);
    EXPECT_EQ(store.getLength(count, live), database_file::result_disk_error);
    EXPECT_EQ(store.commitStart(), database_file::result_disk_error);
    EXPECT_EQ(store.commitFinish(), database_file::result_disk_error);
  }
}

// Damage in places the last commit does not use is no damage.
TEST(DatabaseFile, TheInactiveCopyAndOldHeaderBlocksAreNotChecked) {
  ScratchFolder folder;
  StoreModel model;
  std::string path = committedStore(folder, model);
  Layout layout{path};
  uint64_t inactive = layout.copy() == 0x40000 ? 0x100000 : 0x40000;
  flipByte(path, inactive + 12);
  flipByte(path, 2 * kBlock + 8);  // header block 2: repaired from block 0
  database_file store;
  ASSERT_EQ(store.open(path, false), 0);
  EXPECT_TRUE(storeMatches(store, model));
  ASSERT_EQ(store.release(), 0);
  std::string file = contents(path);
  EXPECT_EQ(file.substr(2 * kBlock, kBlock), file.substr(0, kBlock));
}

TEST(DatabaseFile, TheRecoverFlagTakesTheHeaderOfBlocksTwoAndThree) {
  ScratchFolder folder;
  StoreModel model;
  std::string path = committedStore(folder, model);
  flipByte(path, 8);  // block 0 no longer equals block 1
  database_file normal;
  EXPECT_EQ(normal.open(path, false), database_file::result_damaged);
  ASSERT_EQ(normal.release(), 0);

  database_file recovered;
  ASSERT_EQ(recovered.open(path, true), 0);
  EXPECT_TRUE(storeMatches(recovered, model));
  ASSERT_EQ(recovered.release(), 0);
  std::string file = contents(path);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(file.substr(i * kBlock, kBlock), file.substr(3 * kBlock, kBlock));
  database_file reopened;
  ASSERT_EQ(reopened.open(path, false), 0);
  EXPECT_TRUE(storeMatches(reopened, model));
}

// A header whose copies agree but whose values point outside the file is
// refused instead of being followed.
TEST(DatabaseFile, AHeaderPointingOutsideTheFileIsRefused) {
  struct Case {
    uint64_t offset;
    uint32_t value;
  };
  for (Case c : {Case{4, 0x7FFF}, Case{12, 0xFFFFFFFF}, Case{16, 70000}, Case{20, 2}}) {
    SCOPED_TRACE(c.offset);
    ScratchFolder folder;
    StoreModel model;
    std::string path = committedStore(folder, model);
    {
      std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
      for (int block = 0; block < 4; ++block) {
        io.seekp(static_cast<std::streamoff>(block * kBlock + c.offset));
        io.write(reinterpret_cast<const char*>(&c.value), sizeof c.value);
      }
    }
    database_file store;
    EXPECT_EQ(store.open(path, false), database_file::result_damaged);
  }
}

TEST(DatabaseFile, FailuresOfTheFileGiveTheirCodesAndKeepTheLastCommit) {
  using os::seam::Op;
  ScratchFolder folder;
  StoreModel model;
  std::string path = committedStore(folder, model);
  {
    os::seam::Guard seam;
    database_file store;
    ASSERT_EQ(store.open(path, false), 0);
    os::seam::failAt(Op::write, 1, ENOSPC);
    uint32_t number = 0;
    std::string big(2 * kBlock, 'b');
    EXPECT_EQ(store.addRecord(big.data(), static_cast<uint32_t>(big.size()), number),
              database_file::result_io_failed);
    EXPECT_EQ(store.state(), database_file::state_disk_error);
    EXPECT_EQ(store.commitStart(), database_file::result_disk_error);
    static_cast<void>(store.release());  // in the disk-error state: it only closes
  }
  {
    os::seam::Guard seam;
    database_file store;
    ASSERT_EQ(store.open(path, false), 0);
    addText(store, "x");
    os::seam::failAt(Op::sync, 1, EIO);
    EXPECT_EQ(store.commitStart(), database_file::result_io_failed);
    static_cast<void>(store.release());  // in the disk-error state: it only closes
  }
  {
    os::seam::Guard seam;
    os::seam::failAt(Op::read, 1, EIO);
    database_file store;
    EXPECT_EQ(store.open(path, false), database_file::result_open_failed);
    os::seam::failAt(Op::open, 1, EACCES);
    database_file other;
    EXPECT_EQ(other.create(folder.file("u.table")), database_file::result_create_failed);
  }
  // A failed commit leaves its marker behind, so the next start recovers.
  database_file holder, second;
  ASSERT_EQ(holder.open(path, true), 0);
  EXPECT_TRUE(storeMatches(holder, model));
  EXPECT_EQ(second.open(path, false), database_file::result_open_failed);  // held exclusively
}

}  // namespace
