// Block transfers stop at the first bad one; allocations report 109 and keep
// what they were asked to replace.
#include "storage/block_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

using os::seam::Op;

// Exercises block_io against a real scratch file, using os::seam to make chosen calls into the
// platform layer fail. A failed or short transfer must set the matching error and end the loop at
// that block. grow must leave the old array untouched when its allocation fails. Each transfer
// case runs twice: once with an errno failure and once as a short transfer.
TEST(BlockIo, TransfersStopAtTheFirstFailedOrShortBlock) {
  struct Case {
    int error;  // 0: a short transfer
  };
  for (Case c : {Case{EIO}, Case{0}}) {
    os::seam::Guard seam;
    ScratchFolder folder;
    os::File f;
    ASSERT_EQ(f.open(folder.file("a"), os::OpenMode::create), 0);
    storage_error error = em_no_errors;
    auto* data = static_cast<uint8_t*>(allocate(3 * buffer_size, error));
    ASSERT_NE(data, nullptr);
    std::memset(data, 'x', 3 * buffer_size);

    // The second write call fails, so one block lands and no third call is made; the file ends
    // below two blocks even when part of the short block was written.
    os::seam::failAt(Op::write, 2, c.error);
    write_blocks(f, data, 3 * buffer_size, error);
    EXPECT_EQ(error, em_write_failed);
    EXPECT_EQ(os::seam::calls(Op::write), 2u);  // the third block was not tried
    uint64_t size = 0;
    ASSERT_EQ(f.size(size), 0);
    EXPECT_LT(size, 2 * uint64_t{buffer_size});

    // A clean rewrite from offset 0 shows one block of advance per transfer, ending at 3 * 65536 =
    // 196608.
    error = em_no_errors;
    ASSERT_EQ(f.seek(0), 0);
    write_blocks(f, data, 3 * buffer_size, error);
    ASSERT_EQ(error, em_no_errors);
    EXPECT_EQ(f.position(), 3 * uint64_t{buffer_size});

    ASSERT_EQ(f.seek(buffer_size), 0);
    os::seam::failAt(Op::read, 1, c.error);
    read_blocks(f, data, buffer_size, error);
    EXPECT_EQ(error, em_read_failed);
    error = em_no_errors;
    ASSERT_EQ(f.seek(2 * buffer_size), 0);
    // The file holds three blocks, so reading two from block 2 finds data for the first and comes
    // up short on the second.
    read_blocks(f, data, 2 * buffer_size, error);  // the second block lies beyond the end
    EXPECT_EQ(error, em_read_failed);
    release(data);
    EXPECT_EQ(data, nullptr);
  }
}

TEST(BlockIo, GrowDoublesAndKeepsTheOldArrayWhenMemoryRunsOut) {
  os::seam::Guard seam;
  storage_error error = em_no_errors;
  auto* numbers = static_cast<uint32_t*>(allocate(4 * sizeof(uint32_t), error));
  ASSERT_NE(numbers, nullptr);
  for (uint32_t i = 0; i < 4; ++i) numbers[i] = i + 10;

  // Four elements become eight; the first 16 bytes are copied, and the test now treats the count
  // as 8.
  grow(numbers, 4, error);
  ASSERT_EQ(error, em_no_errors);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], i + 10);
  numbers[7] = 17;  // the new half is usable

  // This allocation fails, so grow returns before copying or releasing, and numbers keeps both its
  // address and its contents.
  os::seam::failAt(Op::allocate, 1, ENOMEM);
  uint32_t* before = numbers;
  grow(numbers, 8, error);
  EXPECT_EQ(error, em_out_of_memory);
  EXPECT_EQ(numbers, before);
  EXPECT_EQ(numbers[7], 17u);
  release(numbers);

  error = em_no_errors;
  // 131072 is a nonzero multiple of buffer_size, so allocate asks for 64 KiB alignment.
  void* block = allocate(2 * buffer_size, error);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % buffer_size, 0u);
  release(block);
}

}  // namespace
