// Index file: the layout of info blocks and clusters, the exact size rule on
// opening, damaged clusters, growth, and the error code of every failing
// operating-system call.
#include "storage/index_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "storage/block_io.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using os::seam::Op;

// A 64 KiB aligned block for info blocks.
struct info_block {
  // The block comes from allocate, so it has the 64 KiB-aligned memory that readInfo and writeInfo
  // take; it is zeroed so that fields a test leaves unset read as 0.
  info_block() {
    storage_error error = em_no_errors;
    bytes = static_cast<uint8_t*>(allocate(buffer_size, error));
    std::memset(bytes, 0, buffer_size);
  }
  ~info_block() { release(bytes); }
  // Field i is the i-th 32-bit word of the block; field 0 is the cluster length that open reads
  // back.
  uint32_t& field(uint32_t i) { return reinterpret_cast<uint32_t*>(bytes)[i]; }
  uint8_t* bytes;
};

// A cluster holding one key whose run is the single word `word`.
void fillOne(cluster& c, uint32_t word) {
  c.clear();
  const uint8_t key[] = {1, 'K'};
  // The tests find this word at topIndex when reading back; in the file it lies in the cluster's
  // last four bytes.
  c.appendKey(key, word | run_start_bit);
}

// Writes a file of `count` clusters whose info blocks name `length`.
void makeFile(const std::string& path, uint32_t length, uint32_t count) {
  index_file f;
  storage_error error = em_no_errors;
  uint32_t l = length;
  // Creating writes nothing, so the file has info blocks only after the loop below writes them.
  f.open(path, true, l, error);
  info_block info;
  // Field 1 is only compared when read back; open itself checks field 0 alone.
  info.field(0) = length;
  info.field(1) = 4;
  for (uint32_t n = 0; n < info_size; ++n) f.writeInfo(info.bytes, n, error);
  cluster c;
  c.allocate(length, error);
  for (uint32_t i = 0; i < count; ++i) {
    // Each extend must answer the next number in turn: 0, 1, 2 and so on.
    const uint32_t number = f.extend(error);
    ASSERT_EQ(number, i);
    fillOne(c, i);
    f.writeCluster(c, number, error);
  }
  ASSERT_EQ(error, em_no_errors);
}

storage_error openCode(const std::string& path, uint32_t* length = nullptr) {
  index_file f;
  storage_error error = em_no_errors;
  uint32_t l = 0;
  f.open(path, false, l, error);
  if (length != nullptr) *length = l;
  // A refused open must leave no handle, so isOpen has to match success exactly.
  EXPECT_EQ(f.isOpen(), error == em_no_errors);
  return error;
}

void patch(const std::string& path, uint64_t offset, const void* bytes, size_t size) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // Only the given bytes are overwritten; the rest of the file keeps what makeFile wrote.
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

TEST(IndexFile, ClustersFollowTheFourInfoBlocksAndReadBack) {
  ScratchFolder folder;
  const std::string path = folder.file("t.f.i.index");
  const uint32_t length = 1u << 17;
  makeFile(path, length, 3);
  // 0x40000 + 3 x 131072 = 655360 bytes: four info blocks and three clusters, and nothing else.
  EXPECT_EQ(fs::file_size(path), 0x40000u + 3 * length);

  index_file f;
  storage_error error = em_no_errors;
  uint32_t l = 0;
  f.open(path, false, l, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_EQ(l, length);
  EXPECT_EQ(f.length(), length);
  EXPECT_EQ(f.clusterCount(), 3u);
  cluster c;
  c.allocate(length, error);
  for (uint32_t n = 0; n < 3; ++n) {
    f.readCluster(c, n, error);
    ASSERT_EQ(error, em_no_errors);
    EXPECT_EQ(c.wordAt(c.topIndex()), n);
  }
  info_block info;
  // Block 3 can be checked because makeFile wrote the same fields into all four blocks.
  f.readInfo(info.bytes, 3, error);
  EXPECT_EQ(info.field(0), length);
  EXPECT_EQ(info.field(1), 4u);

  // Growth adds exactly one cluster to the file.
  EXPECT_EQ(f.extend(error), 3u);
  EXPECT_EQ(f.clusterCount(), 4u);
  EXPECT_EQ(fs::file_size(path), 0x40000u + 4 * length);
  fillOne(c, 77);
  // Cluster 3 exists only after the extend above; writing it before that would break the
  // writeCluster invariant.
  f.writeCluster(c, 3, error);
  f.readCluster(c, 3, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_EQ(c.wordAt(c.topIndex()), 77u);

  // Cluster n lies at 0x40000 + n x clusterLength.
  f.close();
  std::ifstream in(path, std::ios::binary);
  // Cluster 2 starts at 0x40000 + 2 x length, so its last word is at 0x40000 + 3 x length - 4; the
  // word fillOne stored there, 2 with the run start bit, is read directly.
  in.seekg(0x40000 + 2 * length + length - 4);
  uint32_t word = 0;
  in.read(reinterpret_cast<char*>(&word), 4);
  EXPECT_EQ(word, 2u | run_start_bit);
}

TEST(IndexFile, OpeningRefusesSizesAndLengthsTheFormatCannotHave) {
  ScratchFolder folder;
  const std::string path = folder.file("x.index");
  const uint32_t length = 1u << 17;
  struct Case {
    const char* what;
    uint64_t size;  // the file is cut or grown to this size
    storage_error error;
  };
  // With length 131072, both half a cluster more and one block more leave 65536 bytes over two
  // clusters and are refused. 0x30000 passes the read of info block 0 but is below 0x40000. An
  // empty file fails already at that read.
  const std::vector<Case> sizes = {
      {"whole clusters", 0x40000 + 2 * length, em_no_errors},
      {"no cluster", 0x40000, em_no_errors},
      {"half a cluster more", 0x40000 + 2 * length + length / 2, em_bad_format},
      {"one block more", 0x40000 + 2 * length + 65536, em_bad_format},
      {"info blocks cut", 0x30000, em_bad_format},
      {"empty file", 0, em_read_failed},
  };
  for (const Case& c : sizes) {
    makeFile(path, length, 2);
    // resize_file cuts or pads the two-cluster file to the case's size before each open.
    fs::resize_file(path, c.size);
    EXPECT_EQ(openCode(path), c.error) << c.what;
  }

  for (uint32_t bad : {0u, 4096u, 65535u, 65536u * 3 + 1, (1u << 24) + 65536, 0xFFFF0000u}) {
    makeFile(path, length, 0);
    info_block info;
    info.field(0) = bad;
    // Only the first 16 bytes of block 0 are replaced, so the length field changes in a file that
    // has no clusters.
    patch(path, 0, info.bytes, 16);
    EXPECT_EQ(openCode(path), em_bad_format) << bad;
  }
  EXPECT_EQ(openCode(folder.file("missing.index")), em_open_failed);

  // A refused file is not left locked.
  makeFile(path, length, 1);
  fs::resize_file(path, 0x40000 + length + 1);
  EXPECT_EQ(openCode(path), em_bad_format);
  os::File again;
  // The reopen succeeding shows that the refused open closed its handle.
  EXPECT_EQ(again.open(path, os::OpenMode::existing), 0);
}

TEST(IndexFile, LengthsFromTheSmallestToTheLargestOpen) {
  ScratchFolder folder;
  // These are the two ends of the range, 64 KiB and 16 MiB; both open and report their length.
  for (uint32_t length : {1u << 16, 1u << 24}) {
    const std::string path = folder.file("l" + std::to_string(length));
    makeFile(path, length, 1);
    uint32_t read = 0;
    EXPECT_EQ(openCode(path, &read), em_no_errors);
    EXPECT_EQ(read, length);
  }
}

TEST(IndexFile, AClusterWithOneFlippedByteIsRefused) {
  ScratchFolder folder;
  const std::string path = folder.file("x.index");
  const uint32_t length = 1u << 16;
  makeFile(path, length, 2);
  // Each offset lies inside cluster 1, which starts at 0x40000 + length; cluster 0 is left
  // untouched.
  for (uint64_t offset : {uint64_t{0x40000 + length + 20}, uint64_t{0x40000 + length + 9},
                          uint64_t{0x40000 + length + 40000}, uint64_t{0x40000 + 2 * length - 1}}) {
    // The file is rebuilt for each offset, so only one byte is damaged at a time.
    makeFile(path, length, 2);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    char byte = 0;
    file.read(&byte, 1);
    // Flipping one bit changes the byte whatever its value was.
    byte ^= 0x10;
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(&byte, 1);
    file.close();

    index_file f;
    storage_error error = em_no_errors;
    uint32_t l = 0;
    f.open(path, false, l, error);
    // Opening checks only info block 0 and the size, so a damaged cluster does not stop it.
    ASSERT_EQ(error, em_no_errors);
    cluster c;
    c.allocate(length, error);
    f.readCluster(c, 0, error);
    EXPECT_EQ(error, em_no_errors) << "the other cluster is intact";
    f.readCluster(c, 1, error);
    EXPECT_EQ(error, em_bad_format) << offset;
  }
}

TEST(IndexFile, CreatingReplacesAnOldFileAndFailsInAMissingFolder) {
  ScratchFolder folder;
  const std::string path = folder.file("x.index");
  makeFile(path, 1u << 16, 3);
  index_file f;
  storage_error error = em_no_errors;
  uint32_t l = 1u << 16;
  // Creating over an existing path truncates it: size 0 and no clusters, whatever the file held
  // before.
  f.open(path, true, l, error);
  ASSERT_EQ(error, em_no_errors);
  EXPECT_EQ(f.clusterCount(), 0u);
  EXPECT_EQ(fs::file_size(path), 0u);

  index_file g;
  // Creating inside a folder that does not exist fails and leaves no handle.
  g.open(folder.file("no/such/x.index"), true, l, error);
  EXPECT_EQ(error, em_create_failed);
  EXPECT_FALSE(g.isOpen());
}

TEST(IndexFile, EveryOperationOnAClosedFileAnswers110) {
  index_file f;
  cluster c;
  storage_error error = em_no_errors;
  c.allocate(1u << 16, error);
  info_block info;
  const auto expect110 = [](auto operation) {
    storage_error e = em_no_errors;
    operation(e);
    EXPECT_EQ(e, em_not_opened);
  };
  // On a closed file the not-opened check comes before every invariant, so asking for cluster 0 of
  // a file with no clusters reaches no assertion.
  expect110([&](storage_error& e) { f.readCluster(c, 0, e); });
  expect110([&](storage_error& e) { f.writeCluster(c, 0, e); });
  expect110([&](storage_error& e) { f.readInfo(info.bytes, 0, e); });
  expect110([&](storage_error& e) { f.writeInfo(info.bytes, 0, e); });
  expect110([&](storage_error& e) { f.extend(e); });
  expect110([&](storage_error& e) { f.sync(e); });
  // close returns at once when nothing is open.
  f.close();  // closing a closed file does nothing
}

TEST(IndexFile, FailingSystemCallsGiveTheirCodes) {
  ScratchFolder folder;
  const std::string path = folder.file("x.index");
  const uint32_t length = 1u << 16;
  makeFile(path, length, 2);

  struct Case {
    const char* what;
    Op op;
    int errorNumber;
    storage_error expected;
    std::function<void(index_file&, cluster&, storage_error&)> operation;
  };
  // Each case makes one kind of operating-system call fail with the given errno and expects the
  // code index_file reports for it; the case with errno 0 still counts as a failed read.
  const std::vector<Case> cases = {
      {"read cluster", Op::read, EIO, em_read_failed,
       [](index_file& f, cluster& c, storage_error& e) { f.readCluster(c, 1, e); }},
      {"short read", Op::read, 0, em_read_failed,
       [](index_file& f, cluster& c, storage_error& e) { f.readCluster(c, 1, e); }},
      {"position for a read", Op::seek, EINVAL, em_seek_failed,
       [](index_file& f, cluster& c, storage_error& e) { f.readCluster(c, 1, e); }},
      {"write cluster", Op::write, ENOSPC, em_write_failed,
       [](index_file& f, cluster& c, storage_error& e) {
         fillOne(c, 5);
         f.writeCluster(c, 0, e);
       }},
      {"write info", Op::write, EIO, em_write_failed,
       [](index_file& f, cluster&, storage_error& e) {
         info_block info;
         f.writeInfo(info.bytes, 2, e);
       }},
      {"extend", Op::setEnd, ENOSPC, em_set_end_failed,
       [](index_file& f, cluster&, storage_error& e) { f.extend(e); }},
      {"sync", Op::sync, EIO, em_write_failed,
       [](index_file& f, cluster&, storage_error& e) { f.sync(e); }},
  };
  for (const Case& c : cases) {
    index_file f;
    storage_error error = em_no_errors;
    uint32_t l = 0;
    // The file is opened before the seam guard exists, so the read and size calls inside open are
    // not failed; only the operation under test meets the fault.
    f.open(path, false, l, error);
    ASSERT_EQ(error, em_no_errors);
    cluster cl;
    cl.allocate(length, error);
    os::seam::Guard seam;
    os::seam::failAt(c.op, 1, c.errorNumber);
    c.operation(f, cl, error);
    EXPECT_EQ(error, c.expected) << c.what;
    // A failed setEnd must leave the count at two clusters.
    if (c.op == Op::setEnd) {
      EXPECT_EQ(f.clusterCount(), 2u) << "a failed extend adds nothing";
    }
  }

  {
    os::seam::Guard seam;
    // Info block 0 reads fine, so the failed size query is what open reports, as em_size_failed.
    os::seam::failAt(Op::size, 1, EIO);
    EXPECT_EQ(openCode(path), em_size_failed);
  }
  {
    os::seam::Guard seam;
    // The first read inside open is info block 0, so open answers em_read_failed.
    os::seam::failAt(Op::read, 1, EIO);
    EXPECT_EQ(openCode(path), em_read_failed);
  }
  {
    os::seam::Guard seam;
    // A failing open call is reported both for plain opening and for creating, each with its own
    // code.
    os::seam::failAt(Op::open, 1, EACCES);
    EXPECT_EQ(openCode(path), em_open_failed);
    index_file f;
    storage_error error = em_no_errors;
    uint32_t l = length;
    os::seam::failAt(Op::open, 1, ENOSPC);
    f.open(path, true, l, error);
    EXPECT_EQ(error, em_create_failed);
  }
  // Once the guards are gone the file opens normally, so no failed open above left it held.
  EXPECT_EQ(openCode(path), em_no_errors) << "nothing stayed locked";
}

TEST(IndexFile, AFailedCloseIsPrintedAndOtherwiseIgnored) {
  ScratchFolder folder;
  const std::string path = folder.file("x.index");
  makeFile(path, 1u << 16, 0);
  index_file f;
  storage_error error = em_no_errors;
  uint32_t l = 0;
  f.open(path, false, l, error);
  ASSERT_EQ(error, em_no_errors);
  os::seam::Guard seam;
  // The close call is made to fail; the failure must show only on the console.
  os::seam::failAt(Op::close, 1, EIO);
  testing::internal::CaptureStdout();
  f.close();
  const std::string printed = testing::internal::GetCapturedStdout();
  // The expected text is the storage close-failure message followed by a newline.
  EXPECT_EQ(printed, "~index_file: не удалось закрыть файл\n");
  // Even after a failed close the file reports that it is not open.
  EXPECT_FALSE(f.isOpen());
}

}  // namespace
