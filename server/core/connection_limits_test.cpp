#include "core/connection_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/test_scratch_folder.h"

namespace {

TEST(ConnectionDefaultsTest, ConnectionsFollowDescriptorsAndThreads) {
  using connection_defaults::connectionLimit;
  struct Case {
    size_t descriptors, openNow, threads, expected;
  };
  const Case cases[] = {
      {1024, 10, 100'000, 1024 - 10 - 256},  // a quarter of 1,024 kept back
      {96, 8, 100'000, 96 - 8 - 32},          // at least 32 kept back
      {1'048'576, 10, 60'000, 30'000},        // two threads a connection
      {40, 10, 100'000, 1},                   // nothing left: still one
      {1024, 10, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionLimit(c.descriptors, c.openNow, c.threads), c.expected)
        << c.descriptors << " descriptors, " << c.openNow << " open, " << c.threads << " threads";
  }
}

TEST(ConnectionDefaultsTest, MachineFiguresAreSane) {
  const size_t limit = connection_defaults::raiseDescriptorLimit();
  const size_t open = connection_defaults::openDescriptors();
  EXPECT_GE(open, 3u);  // at least the standard streams
  EXPECT_LT(open, limit);
  EXPECT_GT(connection_defaults::threadsAvailable(), 2u);
  EXPECT_GE(connection_defaults::bodyMemory(), size_t{256} << 20);
}

// A server in a container or a memory-limited group sizes its memory by the
// group's limit: the smallest over the group and the groups above it, in
// either version of the control-group file system; "max" and missing files
// mean no limit.
TEST(ConnectionDefaultsTest, MemoryFollowsTheControlGroupLimit) {
  using connection_defaults::cgroupMemoryLimit;
  ScratchFolder root;
  auto limit = [&](const std::string& folder, const std::string& file, const std::string& value) {
    std::filesystem::create_directories(root.path() + folder);
    std::ofstream(root.path() + folder + "/" + file) << value << "\n";
  };
  const std::string v1 = "memory.limit_in_bytes", v2 = "memory.max";
  limit("/memory", v1, "9223372036854771712");
  limit("/memory/jobs", v1, "2147483648");
  limit("/memory/jobs/bench", v1, "9223372036854771712");
  limit("/unified/box", v2, "1073741824");
  limit("/ctr", v2, "max");
  limit("/ctr/app", v2, "536870912");
  struct Case {
    const char* cgroupFile;
    size_t expected;
  };
  const Case cases[] = {
      {"4:memory:/jobs/bench\n1:cpu:/\n", size_t{2} << 30},       // a parent's limit holds
      {"5:cpu,memory:/jobs\n", size_t{2} << 30},                  // memory among controllers
      {"4:memory:/\n0::/\n", static_cast<size_t>(9223372036854771712ull)},
      {"0::/box\n", size_t{1} << 30},                              // version 2 beside version 1
      {"0::/ctr/app\n", size_t{512} << 20},                        // "max" above a limit
      {"4:memory:/nowhere\n", static_cast<size_t>(9223372036854771712ull)},
      {"", SIZE_MAX},
      {"garbage without colons\n", SIZE_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cgroupMemoryLimit(c.cgroupFile, root.path()), c.expected) << c.cgroupFile;
  }
  EXPECT_GT(connection_defaults::physicalMemory(), 0u);
}

}  // namespace
