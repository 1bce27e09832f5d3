// The file layer: exclusive opening, both I/O modes, and the fault seam that
// the crash tests of the engine rely on.
#include "storage/os_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

// Deleter that hands a buffer back through os::freeAligned, so a Blocks pointer releases memory
// taken from os::allocateAligned in blocks().
struct FreeAligned {
  void operator()(char* p) const { os::freeAligned(p); }
};
using Blocks = std::unique_ptr<char, FreeAligned>;

// Allocates count whole blocks aligned to kBlockSize, the alignment O_DIRECT transfers need, and
// sets every byte to fill; for example blocks(2, 0) gives 2 * kBlockSize zero bytes.
Blocks blocks(size_t count, char fill) {
  Blocks b(static_cast<char*>(os::allocateAligned(count * os::kBlockSize, os::kBlockSize)));
  std::memset(b.get(), fill, count * os::kBlockSize);
  return b;
}

// Reads the file through its own stream rather than os::File, so the checks see what the file
// holds; a file that cannot be opened gives an empty string.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes one full block of fill at byte index * kBlockSize; index 1 covers bytes kBlockSize to 2 *
// kBlockSize - 1. A failed ASSERT returns from this helper only, not from the calling test.
void writeBlock(os::File& f, uint64_t index, char fill) {
  Blocks b = blocks(1, fill);
  size_t done = 0;
  ASSERT_EQ(f.write(index * os::kBlockSize, b.get(), os::kBlockSize, done), 0);
  ASSERT_EQ(done, os::kBlockSize);
}

// While first holds the file, a second open fails in both modes, and the create attempt must leave
// the block of 'x' in place. Once first closes, the lock is free again.
TEST(OsFile, SecondOpenOfALockedFileFailsAndDoesNotTruncateIt) {
  ScratchFolder folder;
  std::string path = folder.file("a");
  os::File first;
  ASSERT_EQ(first.open(path, os::OpenMode::create), 0);
  writeBlock(first, 0, 'x');

  os::File second;
  EXPECT_EQ(second.open(path, os::OpenMode::existing), EWOULDBLOCK);
  EXPECT_EQ(second.open(path, os::OpenMode::create), EWOULDBLOCK);
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(contents(path), std::string(os::kBlockSize, 'x'));

  ASSERT_EQ(first.close(), 0);
  EXPECT_EQ(second.open(path, os::OpenMode::existing), 0);
}

// Opening in existing mode never creates the file; the error comes back and the object stays
// closed.
TEST(OsFile, OpeningAMissingFileFails) {
  ScratchFolder folder;
  os::File f;
  EXPECT_EQ(f.open(folder.file("missing"), os::OpenMode::existing), ENOENT);
  EXPECT_FALSE(f.isOpen());
}

// Both the unbuffered path and the plain one that a filesystem refusing
// O_DIRECT gets must move whole blocks and stop at the end of the file.
TEST(OsFile, TransfersBlocksWithAndWithoutDirectIo) {
  // The body runs twice, each time under its own seam guard. isDirect is checked only when the
  // seam refuses, because the filesystem itself may refuse O_DIRECT in the other run.
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "plain I/O" : "O_DIRECT where allowed");
    os::seam::Guard seam;
    os::seam::refuseDirectIo(refuse);
    ScratchFolder folder;
    os::File f;
    ASSERT_EQ(f.open(folder.file("a"), os::OpenMode::create), 0);
    if (refuse) {
      EXPECT_FALSE(f.isDirect());
    }
    writeBlock(f, 0, 'a');
    writeBlock(f, 1, 'b');
    uint64_t size = 0;
    ASSERT_EQ(f.size(size), 0);
    EXPECT_EQ(size, 2 * os::kBlockSize);

    Blocks in = blocks(2, 0);
    size_t done = 0;
    ASSERT_EQ(f.read(os::kBlockSize, in.get(), 2 * os::kBlockSize, done), 0);
    EXPECT_EQ(done, os::kBlockSize);  // the second block lies beyond the end
    EXPECT_EQ(in.get()[0], 'b');
    EXPECT_EQ(in.get()[os::kBlockSize - 1], 'b');

    // setEnd cuts the file from two blocks back to one, and size must report the new end after the
    // sync.
    ASSERT_EQ(f.setEnd(os::kBlockSize), 0);
    ASSERT_EQ(f.sync(), 0);
    ASSERT_EQ(f.size(size), 0);
    EXPECT_EQ(size, os::kBlockSize);
  }
}

TEST(OsFaultSeam, FailsTheChosenCallWithTheChosenError) {
  os::seam::Guard seam;
  ScratchFolder folder;
  os::File f;
  ASSERT_EQ(f.open(folder.file("a"), os::OpenMode::create), 0);
  Blocks b = blocks(1, 'z');
  size_t done = 0;

  // The first write after arming passes, the second returns ENOSPC and the third passes again, so
  // a failure that is not sticky hits only the chosen call.
  os::seam::failAt(os::seam::Op::write, 2, ENOSPC);
  EXPECT_EQ(f.write(0, b.get(), os::kBlockSize, done), 0);
  EXPECT_EQ(f.write(0, b.get(), os::kBlockSize, done), ENOSPC);
  EXPECT_EQ(f.write(0, b.get(), os::kBlockSize, done), 0);

  // Error 0 lets the call succeed but move only half the requested bytes.
  os::seam::failAt(os::seam::Op::read, 1, 0);  // a short transfer
  EXPECT_EQ(f.read(0, b.get(), os::kBlockSize, done), 0);
  EXPECT_EQ(done, os::kBlockSize / 2);

  // Sticky: this sync fails and every later one fails as well.
  os::seam::failAt(os::seam::Op::sync, 1, EIO, /*sticky=*/true);
  EXPECT_EQ(f.sync(), EIO);
  EXPECT_EQ(f.sync(), EIO);

  os::seam::failAt(os::seam::Op::size, 1, EIO);
  uint64_t size = 0;
  EXPECT_EQ(f.size(size), EIO);
  EXPECT_EQ(f.size(size), 0);
}

// After crashAt(2), the write inside writeBlock passes and the next write throws. From then on,
// changes return EIO while close still succeeds, and the file keeps block 0 as 'a'.
TEST(OsFaultSeam, ACrashStopsEveryLaterChange) {
  os::seam::Guard seam;
  ScratchFolder folder;
  std::string path = folder.file("a");
  os::File f;
  ASSERT_EQ(f.open(path, os::OpenMode::create), 0);
  os::seam::crashAt(2);
  writeBlock(f, 0, 'a');
  Blocks b = blocks(1, 'b');
  size_t done = 0;
  EXPECT_THROW(static_cast<void>(f.write(0, b.get(), os::kBlockSize, done)),
               os::seam::SimulatedCrash);
  EXPECT_TRUE(os::seam::crashed());
  EXPECT_EQ(f.write(0, b.get(), os::kBlockSize, done), EIO);
  EXPECT_EQ(f.setEnd(0), EIO);
  EXPECT_EQ(os::removeFile(path), EIO);
  EXPECT_EQ(f.close(), 0);
  EXPECT_EQ(contents(path), std::string(os::kBlockSize, 'a'));
}

// After a power loss a file shows, block by block, either what was written
// or what it held at its last sync; a torn block is new up to a 4 KiB
// boundary and old after it.
TEST(OsFaultSeam, PowerLossTakesBackOnlyUnsyncedBlocks) {
  // The file's contents at its only sync, the result dropUnsynced must give.
  const std::string synced = std::string(os::kBlockSize, 'a');
  for (auto mode : {os::seam::PowerLoss::keepAll, os::seam::PowerLoss::dropUnsynced,
                    os::seam::PowerLoss::random}) {
    // The random mode runs 20 seeds and the other modes run once. Because seed stays below 100,
    // the trace value is different for each mode and seed.
    for (uint64_t seed = 0; seed < (mode == os::seam::PowerLoss::random ? 20 : 1); ++seed) {
      SCOPED_TRACE(static_cast<int>(mode) * 100 + seed);
      os::seam::Guard seam;
      os::seam::trackDurability(true);
      ScratchFolder folder;
      std::string path = folder.file("a");
      {
        os::File f;
        ASSERT_EQ(f.open(path, os::OpenMode::create), 0);
        writeBlock(f, 0, 'a');
        ASSERT_EQ(f.sync(), 0);
        writeBlock(f, 0, 'b');
        writeBlock(f, 1, 'c');
      }
      os::seam::powerLoss(mode, seed);
      std::string after = contents(path);
      switch (mode) {
        case os::seam::PowerLoss::keepAll:
          EXPECT_EQ(after, std::string(os::kBlockSize, 'b') + std::string(os::kBlockSize, 'c'));
          break;
        case os::seam::PowerLoss::dropUnsynced:
          EXPECT_EQ(after, synced);
          break;
        case os::seam::PowerLoss::random: {
          // In block 0, find_first_not_of('b') measures the new prefix, and npos means the whole
          // block is new. With 8192 bytes of 'b' followed by 'a', newPart is 8192 and 8192 % 4096
          // is 0.
          ASSERT_GE(after.size(), os::kBlockSize);
          std::string first = after.substr(0, os::kBlockSize);
          size_t newPart = first.find_first_not_of('b');
          if (newPart == std::string::npos) newPart = first.size();
          EXPECT_EQ(newPart % 4096, 0u);
          EXPECT_EQ(first.find_first_not_of('a', newPart), std::string::npos);
          // Block 1, if present, may hold only 'c' or zero bytes. The two-argument string keeps
          // the NUL, which a plain "c\0" literal would drop.
          if (after.size() > os::kBlockSize) {
            EXPECT_EQ(after.find_first_not_of(std::string("c\0", 2), os::kBlockSize),
                      std::string::npos);
          }
          break;
        }
      }
    }
  }
}

TEST(OsFile, SmallFilesAreWrittenRenamedAndRemoved) {
  os::seam::Guard seam;
  ScratchFolder folder;
  std::string a = folder.file("a.txt"), b = folder.file("b.txt");
  // The second durable write replaces the first content rather than appending to it.
  ASSERT_EQ(os::writeFileDurably(a, "one\r\n"), 0);
  ASSERT_EQ(os::writeFileDurably(a, "two\r\n"), 0);
  EXPECT_EQ(contents(a), "two\r\n");
  ASSERT_EQ(os::renameFile(a, b), 0);
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(contents(b), "two\r\n");

  // A one-shot EACCES leaves b.txt in place. The retry removes it, and a third removal reports
  // ENOENT.
  os::seam::failAt(os::seam::Op::remove, 1, EACCES);
  EXPECT_EQ(os::removeFile(b), EACCES);
  EXPECT_TRUE(std::filesystem::exists(b));
  EXPECT_EQ(os::removeFile(b), 0);
  EXPECT_FALSE(std::filesystem::exists(b));
  EXPECT_EQ(os::removeFile(b), ENOENT);
}

// Returns the permission bits including setuid, setgid and sticky, or 0 when stat fails, so a
// missing file also fails the 0600 checks below.
unsigned modeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(OsFile, CreatedFilesAreReadableByTheirOwnerOnlyUnderAnyUmask) {
  ScratchFolder folder;
  const std::string data = folder.file("data"), text = folder.file("text");
  // A file left by an earlier run with wider rights is narrowed when created anew.
  std::ofstream(data) << "old";
  // Widens the leftover file so the test can show that creating it anew narrows it again.
  ASSERT_EQ(::chmod(data.c_str(), 0644), 0);
  // With the umask at 0, only the mode the code itself requests applies. The old umask is restored
  // before the checks.
  const mode_t before = ::umask(0);
  {
    os::File f;
    EXPECT_EQ(f.open(data, os::OpenMode::create), 0);
  }
  EXPECT_EQ(os::writeFileDurably(text, "marker\r\n"), 0);
  ::umask(before);
  EXPECT_EQ(modeOf(data), 0600u);
  EXPECT_EQ(modeOf(text), 0600u);
}

}  // namespace
