// Cluster allocation map: growth of the file when nothing is free, the users
// count of shared clusters, the catalog marks and the free stack.
#include "storage/cluster_map.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "storage/index_file.h"
#include "storage/os_fault_seam.h"
#include "base/test_scratch_folder.h"

namespace {

class ClusterMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t length = 1u << 16;
    file.open(folder.file("m.index"), true, length, error);
    ASSERT_EQ(error, em_no_errors);
    map.reset(0);
  }
  ScratchFolder folder;
  index_file file;
  cluster_map map;
  storage_error error = em_no_errors;
};

TEST_F(ClusterMapTest, AllocationExtendsTheFileOnlyWhenNothingIsFree) {
  for (uint32_t n = 0; n < 20; ++n) {
    EXPECT_EQ(map.allocate(file, error), n);
    EXPECT_EQ(map.entry(n), 1);
  }
  EXPECT_EQ(file.clusterCount(), 20u);
  EXPECT_EQ(map.size(), 20u);

  // Shared by a saved copy: freed only when the last user lets go.
  map.retain(7);
  EXPECT_EQ(map.entry(7), 2);
  map.release(7);
  EXPECT_EQ(map.freeCount(), 0u);
  map.release(7);
  map.release(std::vector<uint32_t>{3, 12});
  EXPECT_EQ(map.entry(7), 0);
  EXPECT_EQ(map.freeCount(), 3u);

  // Freed clusters are reused last freed first before the file grows.
  EXPECT_EQ(map.allocate(file, error), 12u);
  EXPECT_EQ(map.allocate(file, error), 3u);
  EXPECT_EQ(map.allocate(file, error), 7u);
  EXPECT_EQ(map.allocate(file, error), 20u);
  EXPECT_EQ(file.clusterCount(), 21u);
  EXPECT_EQ(error, em_no_errors);
}

TEST_F(ClusterMapTest, CatalogMarksFreeTheOldCatalogOnlyAtTheEndOfTheCommit) {
  for (uint32_t n = 0; n < 4; ++n) map.allocate(file, error);
  map.set(0, map_current_catalog);
  map.set(2, map_current_catalog);
  map.markPreviousCatalog();
  EXPECT_EQ(map.entry(0), map_previous_catalog);
  EXPECT_EQ(map.entry(2), map_previous_catalog);
  // The new catalog cannot take the old one's clusters.
  const uint32_t fresh = map.allocate(file, error);
  EXPECT_EQ(fresh, 4u);
  map.set(fresh, map_current_catalog);
  map.freePreviousCatalog();
  EXPECT_EQ(map.entry(0), 0);
  EXPECT_EQ(map.entry(2), 0);
  EXPECT_EQ(map.entry(4), map_current_catalog);
  EXPECT_EQ(map.freeCount(), 2u);
}

TEST_F(ClusterMapTest, AfterOpeningTheFreeClustersAreStackedInAscendingOrder) {
  for (uint32_t n = 0; n < 6; ++n) file.extend(error);
  map.reset(6);
  map.set(1, 1);
  map.set(4, map_current_catalog);
  map.pushFreeClusters();
  EXPECT_EQ(map.freeCount(), 4u);
  // Pushed 0, 2, 3, 5: the top of the stack is the highest.
  EXPECT_EQ(map.allocate(file, error), 5u);
  EXPECT_EQ(map.allocate(file, error), 3u);
  EXPECT_EQ(map.allocate(file, error), 2u);
  EXPECT_EQ(map.allocate(file, error), 0u);
  EXPECT_EQ(map.allocate(file, error), 6u);
}

TEST_F(ClusterMapTest, AFailedExtensionAllocatesNothing) {
  map.allocate(file, error);
  os::seam::Guard seam;
  os::seam::failAt(os::seam::Op::setEnd, 1, ENOSPC);
  map.allocate(file, error);
  EXPECT_EQ(error, em_set_end_failed);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(file.clusterCount(), 1u);
  error = em_no_errors;
  EXPECT_EQ(map.allocate(file, error), 1u);
}

}  // namespace
