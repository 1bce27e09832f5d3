// BufferedFile: the sequential and random-access blocks, padding, trimming,
// bounds, and the failure texts of the file layer.
#include "storage/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/texts.h"
#include "storage/block_cache.h"
#include "storage/os_fault_seam.h"
#include "storage/os_file.h"
#include "base/test_scratch_folder.h"

namespace {

namespace t = texts::storage;
using os::seam::Op;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint64_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

void appendText(BufferedFile& f, const std::string& bytes) {
  uint64_t end = f.logicalEnd();
  f.append(end, bytes.data(), bytes.size());
  ASSERT_EQ(end, f.logicalEnd());
}

std::string readText(BufferedFile& f, uint64_t position, size_t length) {
  std::string out(length, '\0');
  f.readAt(position, out.data(), length);
  return out;
}

// The text a failing operation throws.
template <class Operation>
std::string_view failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const BufferedFileError& e) {
    return e.text();
  }
  return "no failure";
}

TEST(BufferedFile, OpeningAFileOfPartBlocksFailsAndLeavesItClosed) {
  ScratchFolder folder;
  std::string path = folder.file("odd");
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(failureOf([&] { BufferedFile f(path, false); }), t::kSizeNotMultiple);
  os::File probe;  // nothing holds the lock any more
  EXPECT_EQ(probe.open(path, os::OpenMode::existing), 0);

  EXPECT_EQ(failureOf([&] { BufferedFile f(folder.file("missing"), false); }), t::kOpenFailed);
  EXPECT_EQ(failureOf([&] { BufferedFile f(folder.file("no/such/folder"), true); }),
            t::kCreateFailed);
  BufferedFile holder(folder.file("held"), true);
  EXPECT_EQ(failureOf([&] { BufferedFile f(folder.file("held"), false); }), t::kOpenFailed);
}

TEST(BufferedFile, ReadsAndWritesStopAtTheLogicalEnd) {
  ScratchFolder folder;
  BufferedFile f(folder.file("a"), true);
  appendText(f, std::string(buffer_size + 100, 'x'));
  uint64_t end = f.logicalEnd();
  EXPECT_EQ(readText(f, end - 10, 10), std::string(10, 'x'));
  std::string untouched(11, '?');
  EXPECT_EQ(failureOf([&] { f.readAt(end - 10, untouched.data(), 11); }), t::kReadBeyondEnd);
  EXPECT_EQ(untouched, std::string(11, '?'));
  EXPECT_EQ(failureOf([&] { f.readAt(0, untouched.data(), end + 1); }), t::kReadBeyondEnd);
  EXPECT_EQ(failureOf([&] { f.writeAt(end, "y", 1); }), t::kWriteBeyondEnd);
  EXPECT_EQ(readText(f, end, 0), "");
}

TEST(BufferedFile, ThePartlyFilledBlockIsServedFromMemory) {
  os::seam::Guard seam;
  ScratchFolder folder;
  BufferedFile f(folder.file("a"), true);
  appendText(f, std::string(buffer_size, 'a'));  // one block on disk
  appendText(f, "bcdef");
  uint64_t reads = os::seam::calls(Op::read), writes = os::seam::calls(Op::write);
  f.writeAt(buffer_size + 1, "XY", 2);
  EXPECT_EQ(readText(f, buffer_size, 5), "bXYef");
  EXPECT_EQ(os::seam::calls(Op::read), reads);
  EXPECT_EQ(os::seam::calls(Op::write), writes);

  // Spanning the disk block and the sequential block: the second piece comes
  // from memory.
  EXPECT_EQ(readText(f, buffer_size - 2, 5), "aabXY");
  EXPECT_EQ(os::seam::calls(Op::read), reads + 1);
}

TEST(BufferedFile, OneRandomAccessBlockIsCachedAndWholeBlockWritesSkipTheRead) {
  os::seam::Guard seam;
  ScratchFolder folder;
  std::string path = folder.file("a");
  BufferedFile f(path, true);
  appendText(f, std::string(3 * buffer_size, 'a'));
  appendText(f, "tail");

  uint64_t reads = os::seam::calls(Op::read);
  f.writeAt(10, "12345", 5);          // reads block 0
  f.writeAt(20, "678", 3);            // same block, no read
  EXPECT_EQ(os::seam::calls(Op::read), reads + 1);
  std::string whole(buffer_size, 'w');
  f.writeAt(buffer_size, whole.data(), whole.size());  // block 1 taken without a read
  EXPECT_EQ(os::seam::calls(Op::read), reads + 1);
  EXPECT_EQ(readText(f, 8, 16), "aa12345aaaaa678a");  // block 0 written back and read again
  EXPECT_EQ(readText(f, buffer_size, 4), "wwww");
  f.close();
  std::string disk = contents(path);
  EXPECT_EQ(disk.substr(8, 16), "aa12345aaaaa678a");
  EXPECT_EQ(disk.substr(buffer_size, buffer_size), whole);
  EXPECT_EQ(disk.substr(3 * buffer_size, 4), "tail");
}

TEST(BufferedFile, FlushPadsThePartBlockAndAppendsContinueOverThePadding) {
  ScratchFolder folder;
  std::string path = folder.file("a");
  BufferedFile f(path, true);
  appendText(f, std::string(buffer_size, 'a'));
  appendText(f, "0123456789");
  f.flush();
  EXPECT_EQ(fileSize(path), 2 * uint64_t{buffer_size});
  std::string last = contents(path).substr(buffer_size);
  EXPECT_EQ(last, "0123456789" + std::string(buffer_size - 10, '\xDD'));
  EXPECT_EQ(f.logicalEnd(), buffer_size + 10u);

  appendText(f, "abcde");
  EXPECT_EQ(readText(f, buffer_size, 15), "0123456789abcde");
  f.close();
  last = contents(path).substr(buffer_size);
  EXPECT_EQ(last, "0123456789abcde" + std::string(buffer_size - 15, '\xDD'));
}

TEST(BufferedFile, SetSequentialPositionDropsTheTail) {
  ScratchFolder folder;
  std::string path = folder.file("a");
  {
    BufferedFile f(path, true);
    appendText(f, std::string(2 * buffer_size, 'a') + "bbbb");
  }
  ASSERT_EQ(fileSize(path), 3 * uint64_t{buffer_size});

  BufferedFile f(path, false);
  EXPECT_EQ(f.logicalEnd(), 3 * uint64_t{buffer_size});
  f.setSequentialPosition(3 * buffer_size);  // the size: nothing moves
  EXPECT_EQ(f.logicalEnd(), 3 * uint64_t{buffer_size});
  EXPECT_EQ(failureOf([&] { f.setSequentialPosition(3 * buffer_size + 1); }),
            t::kPositionBeyondSize);

  f.setSequentialPosition(2 * buffer_size + 2);  // inside the last block
  EXPECT_EQ(readText(f, 2 * buffer_size, 2), "bb");
  appendText(f, "XY");
  EXPECT_EQ(readText(f, 2 * buffer_size, 4), "bbXY");
  EXPECT_EQ(failureOf([&] { f.setSequentialPosition(0); }), t::kPositionAfterWrite);
  f.close();
  EXPECT_EQ(contents(path).substr(2 * buffer_size, 5), "bbXY\xDD");
}

TEST(BufferedFile, WritingTheBlockAt16MiBCutsTheAbandonedTail) {
  constexpr uint64_t k16MiB = 16 * 1024 * 1024;
  ScratchFolder folder;
  std::string path = folder.file("a");
  {
    BufferedFile f(path, true);
    std::string block(buffer_size, 'a');
    for (uint64_t i = 0; i < k16MiB / buffer_size + 8; ++i) appendText(f, block);
  }
  uint64_t before = fileSize(path);
  ASSERT_EQ(before, k16MiB + 8 * uint64_t{buffer_size});

  BufferedFile f(path, false);
  f.setSequentialPosition(k16MiB - 100);
  appendText(f, std::string(100 + buffer_size - 1, 'b'));  // fills the block before 16 MiB
  EXPECT_EQ(fileSize(path), before);
  appendText(f, "b");  // fills the block at 16 MiB: the file ends after it
  EXPECT_EQ(fileSize(path), k16MiB + buffer_size);
}

// Every failure of the layer below surfaces as the operation's own text.
TEST(BufferedFile, FailuresOfTheFileLayerBecomeTheirTexts) {
  struct Case {
    Op op;
    int error;
    std::string_view text;
    // 0: append filling a block and the next operation (a full block is
    // written in the background, so a failure the system reports only when
    // the transfer ends is thrown by the operation after the append),
    // 1: readAt from disk, 2: flush, 3: open
    int operation;
  };
  const Case cases[] = {
      {Op::write, ENOSPC, t::kWriteFailed, 0},  {Op::write, 0, t::kWriteShort, 0},
      {Op::read, EIO, t::kReadFailed, 1},       {Op::read, 0, t::kReadShort, 1},
      {Op::seek, EINVAL, t::kSeekFailed, 1},    {Op::setEnd, EIO, t::kSetEndFailed, 2},
      {Op::sync, EIO, t::kSyncFailed, 2},       {Op::write, EIO, t::kWriteFailed, 2},
      {Op::size, EIO, t::kSizeFailed, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    os::seam::Guard seam;
    ScratchFolder folder;
    std::string path = folder.file("a");
    BufferedFile f(path, true);
    appendText(f, std::string(buffer_size, 'a') + "b");
    if (c.operation == 3) f.close();  // the size is asked only of an existing file
    os::seam::failAt(c.op, 1, c.error);
    std::string_view text = failureOf([&] {
      switch (c.operation) {
        case 0: appendText(f, std::string(buffer_size, 'c')); readText(f, 0, 1); break;
        case 1: readText(f, 0, 1); break;
        case 2: f.flush(); break;
        case 3: BufferedFile reopened(path, false); break;
      }
    });
    EXPECT_EQ(text, c.text);
  }
}

// A block write at the end of the file that moves only part of the block (a
// disk filling up in the middle of it) must not leave a file that ends inside
// a block, which would never open again.
TEST(BufferedFile, ABlockCutShortAtTheEndIsDroppedAndTheFileOpensAgain) {
  for (bool background : {false, true}) {
    SCOPED_TRACE(background ? "full block written in the background" : "flush");
    os::seam::Guard seam;
    ScratchFolder folder;
    std::string path = folder.file("a");
    {
      BufferedFile f(path, true);
      appendText(f, std::string(buffer_size, 'a'));
      f.flush();
      os::seam::failAt(Op::write, 1, 0);  // half the bytes, reported as done
      EXPECT_EQ(failureOf([&] {
                  appendText(f, std::string(background ? buffer_size : 10, 'b'));
                  f.flush();
                }),
                t::kWriteShort);
      EXPECT_EQ(fileSize(path), buffer_size);
      // The process dies with the file in this state.
      os::seam::crashAt(1);
      try {
        static_cast<void>(os::removeFile(folder.file("the-machine-stops-here")));
      } catch (const os::seam::SimulatedCrash&) {
      }
    }
    os::seam::reset();
    BufferedFile reopened(path, false);
    EXPECT_EQ(readText(reopened, 0, 3), "aaa");
  }
}

TEST(BufferedFile, AFailedCloseStillReleasesTheFile) {
  os::seam::Guard seam;
  ScratchFolder folder;
  std::string path = folder.file("a");
  BufferedFile f(path, true);
  appendText(f, "abc");
  os::seam::failAt(Op::write, 1, EIO);
  EXPECT_EQ(failureOf([&] { f.close(); }), t::kWriteFailed);
  EXPECT_FALSE(f.isOpen());
  BufferedFile again(path, false);  // the lock is gone
}

// Sets the server's block cache budget for one test and puts the default back.
class BlockCacheBudget {
 public:
  explicit BlockCacheBudget(size_t bytes) { block_cache::shared().setBudget(bytes); }
  ~BlockCacheBudget() { block_cache::shared().setBudget(block_cache::default_budget); }
};

// Four whole blocks 'a' to 'd' on disk and a tail in the sequential block;
// every block on disk read once, so that all four are cached.
struct CachedFile {
  ScratchFolder folder;
  std::string path = folder.file("a");
  std::string model;
  std::unique_ptr<BufferedFile> f;

  explicit CachedFile(bool reopen) {
    f = std::make_unique<BufferedFile>(path, true);
    for (char c = 'a'; c <= 'd'; ++c) model += std::string(buffer_size, c);
    model += "tail";
    appendText(*f, model);
    if (reopen) {
      f.reset();
      model += std::string(buffer_size - 4, '\xDD');
      f = std::make_unique<BufferedFile>(path, false);
    }
    for (uint64_t block = 0; block < 4; ++block) readText(*f, block * buffer_size + 1, 1);
  }
  // Reads every byte and compares it with the model.
  void check(const char* what) {
    ASSERT_EQ(f->logicalEnd(), model.size()) << what;
    for (uint64_t at = 0; at < model.size(); at += 4096) {
      size_t length = std::min<size_t>(4096, model.size() - at);
      ASSERT_EQ(readText(*f, at, length), model.substr(at, length)) << what << " at " << at;
    }
  }
};

// Blocks read once are served from the cache, for any reader of the file, and
// a block is never served from the cache after it was changed or after the
// file was closed and opened again.
TEST(BufferedFile, CachedBlocksNeverOutliveTheirContents) {
  os::seam::Guard seam;
  BlockCacheBudget budget(block_cache::default_budget);
  {
    CachedFile file(false);
    uint64_t reads = os::seam::calls(Op::read);
    file.check("cached");
    EXPECT_EQ(os::seam::calls(Op::read), reads);  // all four from the cache
  }

  struct Case {
    const char* what;
    bool reopen;
    void (*change)(CachedFile&);
  };
  static const Case kCases[] = {
      {"overwrite inside a block, then a read of another block", false,
       [](CachedFile& c) {
         c.f->writeAt(buffer_size + 5, "XYZ", 3);
         c.model.replace(buffer_size + 5, 3, "XYZ");
         EXPECT_EQ(readText(*c.f, 2 * buffer_size, 2), "cc");  // the changed block stays held
       }},
      {"overwrite written back when another block is taken", false,
       [](CachedFile& c) {
         c.f->writeAt(buffer_size + 5, "XYZ", 3);
         c.model.replace(buffer_size + 5, 3, "XYZ");
         c.f->writeAt(3 * buffer_size, "Q", 1);  // saves block 1, takes block 3
         c.model[3 * buffer_size] = 'Q';
       }},
      {"overwrite across two blocks", false,
       [](CachedFile& c) {
         std::string bytes(100, 'W');
         c.f->writeAt(2 * buffer_size - 50, bytes.data(), bytes.size());
         c.model.replace(2 * buffer_size - 50, bytes.size(), bytes);
       }},
      {"whole-block overwrite without a read", false,
       [](CachedFile& c) {
         std::string bytes(buffer_size, 'V');
         c.f->writeAt(2 * buffer_size, bytes.data(), bytes.size());
         c.model.replace(2 * buffer_size, bytes.size(), bytes);
       }},
      {"overwrite then flush", false,
       [](CachedFile& c) {
         c.f->writeAt(5, "XYZ", 3);
         c.model.replace(5, 3, "XYZ");
         c.f->flush();
       }},
      {"end moved back, blocks appended again by the sequential writer", true,
       [](CachedFile& c) {
         c.f->setSequentialPosition(buffer_size + 100);
         c.model.resize(buffer_size + 100);
         std::string bytes(3 * buffer_size, 'S');
         appendText(*c.f, bytes);
         c.model += bytes;
       }},
      {"end moved back to a block boundary, padded block flushed", true,
       [](CachedFile& c) {
         c.f->setSequentialPosition(2 * buffer_size);
         c.model.resize(2 * buffer_size);
         appendText(*c.f, "short");
         c.model += "short";
         c.f->flush();
         std::string bytes(2 * buffer_size, 'P');
         appendText(*c.f, bytes);
         c.model += bytes;
       }},
  };
  for (const Case& c : kCases) {
    CachedFile file(c.reopen);
    c.change(file);
    file.check(c.what);
    file.f->flush();
    file.check(c.what);
    std::string path = file.path;
    file.f->close();
    EXPECT_EQ(contents(path).substr(0, file.model.size()), file.model) << c.what;
  }

  // Closing drops the file's blocks; a new opening never sees the old ones,
  // even when the file changed in between.
  size_t before = block_cache::shared().entryCount();
  CachedFile file(false);
  EXPECT_EQ(block_cache::shared().entryCount(), before + 4);
  file.f->close();
  EXPECT_EQ(block_cache::shared().entryCount(), before);
  {
    std::fstream out(file.path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(buffer_size);
    out << "changed";
  }
  file.model.replace(buffer_size, 7, "changed");
  file.model += std::string(buffer_size - 4, '\xDD');
  file.f = std::make_unique<BufferedFile>(file.path, false);
  file.check("reopened after an outside change");
}

// A random mixture of appends, overwrites, reads and flushes against a plain
// string, reopening the file now and then; with the block cache off, with a
// budget so small that blocks keep leaving it, and with the default.
TEST(BufferedFile, RandomOperationsMatchAPlainString) {
  for (size_t cacheBytes : {size_t{0}, 3 * size_t{buffer_size}, block_cache::default_budget}) {
    SCOPED_TRACE("block cache " + std::to_string(cacheBytes));
    BlockCacheBudget budget(cacheBytes);
    ScratchFolder folder;
    std::string path = folder.file("a");
    std::mt19937 random(7);
    std::string model;
    auto f = std::make_unique<BufferedFile>(path, true);
    auto sized = [&](uint32_t max) { return random() % (max + 1); };
    for (int step = 0; step < 3000; ++step) {
      int what = static_cast<int>(random() % 20);
      if (what < 8 || model.empty()) {
        std::string bytes(sized(what == 0 ? 3 * buffer_size : 3000), char('a' + step % 26));
        appendText(*f, bytes);
        model += bytes;
      } else if (what < 13) {
        uint64_t position = random() % model.size();
        size_t length = sized(
            static_cast<uint32_t>(std::min<uint64_t>(model.size() - position, 2 * buffer_size)));
        std::string bytes(length, char('A' + step % 26));
        f->writeAt(position, bytes.data(), length);
        model.replace(position, length, bytes);
      } else if (what < 18) {
        uint64_t position = random() % model.size();
        size_t length = sized(
            static_cast<uint32_t>(std::min<uint64_t>(model.size() - position, 2 * buffer_size)));
        ASSERT_EQ(readText(*f, position, length), model.substr(position, length)) << step;
      } else if (what == 18) {
        f->flush();
      } else {
        f.reset();
        f = std::make_unique<BufferedFile>(path, false);
        f->setSequentialPosition(model.size());
      }
      ASSERT_EQ(f->logicalEnd(), model.size());
    }
    ASSERT_EQ(readText(*f, 0, model.size()), model);
  }
}

}  // namespace
