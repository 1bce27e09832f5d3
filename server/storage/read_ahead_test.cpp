// read_ahead: blocks fetched in the background while the file is written,
// overwritten, cut back and closed never make a read differ from what the
// file holds; and a record read ahead is then served without reading.
#include "storage/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/test_scratch_folder.h"
#include "storage/block_cache.h"
#include "storage/buffered_file.h"
#include "storage/database_file.h"
#include "storage/os_fault_seam.h"

namespace {

constexpr uint64_t kBlock = 65536;

// Sets the reader's queue for one test and puts it back.
class ReaderLimit {
 public:
  explicit ReaderLimit(size_t blocks) : before_(read_ahead::shared().limit()) {
    read_ahead::shared().setLimit(blocks);
  }
  ~ReaderLimit() {
    read_ahead::shared().drain();
    read_ahead::shared().setLimit(before_);
  }

 private:
  size_t before_;
};

std::vector<uint8_t> randomBytes(std::mt19937_64& random, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The lane appends, overwrites, reads, flushes, and closes and reopens the
// file at an earlier end, asking all the while for blocks to be read ahead
// (often just before it changes them). Every read must give what the model
// of the file's contents holds, that is, what a read without any cache gives.
TEST(ReadAhead, FetchesRacingWithWritesMovesAndClosesNeverServeOldContents) {
  ReaderLimit limit(256);
  ScratchFolder folder;
  const std::string path = folder.file("raced");
  std::mt19937_64 random(22);
  std::vector<uint8_t> model;
  auto file = std::make_unique<BufferedFile>(path, true);
  uint64_t end = 0;
  auto someRange = [&](uint64_t most) {
    uint64_t from = random() % model.size();
    uint64_t length = 1 + random() % std::min<uint64_t>(most, model.size() - from);
    return std::pair{from, length};
  };
  auto expectRead = [&](uint64_t from, uint64_t length) {
    std::vector<uint8_t> read(length);
    file->readAt(from, read.data(), length);
    ASSERT_TRUE(std::equal(read.begin(), read.end(), model.begin() + static_cast<long>(from)))
        << "at " << from << ", " << length << " bytes";
  };
  for (int round = 0; round < 4000; ++round) {
    if (!model.empty()) {
      for (int i = 0; i < 3; ++i) {
        auto [from, length] = someRange(8 * kBlock);
        file->readAhead(from, length);
      }
    }
    const uint64_t op = random() % 100;
    if (op < 30 || model.empty()) {
      std::vector<uint8_t> bytes = randomBytes(random, 1 + random() % (3 * kBlock));
      file->append(end, bytes.data(), bytes.size());
      model.insert(model.end(), bytes.begin(), bytes.end());
    } else if (op < 55) {
      auto [from, length] = someRange(2 * kBlock);
      if (random() % 2 == 0) file->readAhead(from, length);  // and change it at once
      std::vector<uint8_t> bytes = randomBytes(random, length);
      file->writeAt(from, bytes.data(), length);
      std::copy(bytes.begin(), bytes.end(), model.begin() + static_cast<long>(from));
    } else if (op < 90) {
      auto [from, length] = someRange(3 * kBlock);
      ASSERT_NO_FATAL_FAILURE(expectRead(from, length));
    } else if (op < 95) {
      file->flush();
    } else {
      // Closed with fetches queued, and reopened with its end moved back, as
      // a store returns to its last commit.
      file->close();
      file = std::make_unique<BufferedFile>(path, false);
      end = random() % (model.size() + 1);
      file->setSequentialPosition(end);
      model.resize(end);
    }
  }
  read_ahead::shared().drain();
  if (!model.empty()) {
    ASSERT_NO_FATAL_FAILURE(expectRead(0, model.size()));
  }
}

// After reopening, nothing of the store is in memory: reading a record ahead
// fetches its record table and its bytes, and the read then finds them all
// in the cache. A closed store reads nothing ahead.
TEST(ReadAhead, ARecordReadAheadIsServedFromTheCache) {
  ReaderLimit limit(64);
  ScratchFolder folder;
  const std::string path = folder.file("store");
  constexpr uint32_t kRecords = 2 * database_file::local_table_length + 100;
  std::mt19937_64 random(7);
  std::vector<std::vector<uint8_t>> records;
  {
    database_file store;
    ASSERT_EQ(store.create(path), 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
      records.push_back(randomBytes(random, 20 + random() % 200));
      uint32_t number = 0;
      ASSERT_EQ(store.addRecord(records.back().data(), static_cast<uint32_t>(records.back().size()),
                                number),
                0);
    }
    ASSERT_EQ(store.commitStart(), 0);
    ASSERT_EQ(store.commitFinish(), 0);
    ASSERT_EQ(store.release(), 0);
  }
  database_file store;
  ASSERT_EQ(store.open(path, false), 0);
  for (uint32_t number : {5u, database_file::local_table_length + 77, kRecords - 1}) {
    store.readAhead(number);
    read_ahead::shared().drain();
    os::seam::Guard counting;
    uint32_t length = 0;
    ASSERT_EQ(store.getRecordLength(number, length), 0);
    std::vector<uint8_t> read(length);
    ASSERT_EQ(store.readRecord(number, read.data()), 0);
    EXPECT_EQ(read, records[number]);
    EXPECT_EQ(os::seam::calls(os::seam::Op::read), 0u) << number;
  }
  // Numbers the store does not have are ignored.
  store.readAhead(kRecords);
  store.readAhead(~uint32_t{0});
  ASSERT_EQ(store.release(), 0);
  store.readAhead(3);  // closed: nothing
  read_ahead::shared().drain();
}

// The rules of one opening, fetch by fetch: nothing at or past the settled
// end, not the busy block, nothing once closed; what is fetched is cached.
TEST(ReadAhead, AFetchKeepsToTheSettledEndTheBusyBlockAndTheOpening) {
  ScratchFolder folder;
  const std::string path = folder.file("rules");
  {
    BufferedFile file(path, true);
    uint64_t end = 0;
    std::vector<uint8_t> bytes(4 * kBlock, 9);
    file.append(end, bytes.data(), bytes.size());
    file.close();
  }
  os::File handle;
  ASSERT_EQ(handle.open(path, os::OpenMode::existing), 0);
  const uint64_t identity = block_cache::newFileIdentity();
  read_ahead_file rules(handle.descriptor(), identity);
  void* memory = os::allocateAligned(kBlock, kBlock);
  ASSERT_NE(memory, nullptr);
  uint8_t* buffer = static_cast<uint8_t*>(memory);
  block_cache& cache = block_cache::shared();

  EXPECT_FALSE(rules.fetch(0, buffer));  // nothing is settled yet
  rules.setSettledEnd(3);
  EXPECT_TRUE(rules.fetch(0, buffer));
  EXPECT_TRUE(cache.contains(identity, 0));
  EXPECT_FALSE(rules.fetch(3, buffer));
  rules.setBusyBlock(1);
  EXPECT_FALSE(rules.fetch(1, buffer));
  EXPECT_TRUE(rules.fetch(2, buffer));
  rules.setBusyBlock(read_ahead_file::kNoBlock);
  EXPECT_TRUE(rules.fetch(1, buffer));
  rules.close();
  cache.eraseFile(identity);
  EXPECT_FALSE(rules.fetch(2, buffer));
  EXPECT_FALSE(cache.contains(identity, 2));
  os::freeAligned(memory);
}

// Switched off, nothing is queued.
TEST(ReadAhead, ALimitOfZeroQueuesNothing) {
  ReaderLimit limit(0);
  ScratchFolder folder;
  BufferedFile file(folder.file("off"), true);
  uint64_t end = 0;
  std::vector<uint8_t> bytes(4 * kBlock, 1);
  file.append(end, bytes.data(), bytes.size());
  EXPECT_EQ(read_ahead::shared().room(), 0u);
  file.readAhead(0, 3 * kBlock);
  read_ahead::shared().drain();
  os::seam::Guard counting;
  std::vector<uint8_t> read(kBlock);
  file.readAt(kBlock, read.data(), kBlock);
  EXPECT_EQ(os::seam::calls(os::seam::Op::read), 1u);
}

}  // namespace
