// The file of one index: four 64 KiB info blocks followed by clusters of a
// fixed length. The file is always exactly 0x40000 + cluster_num x
// clusterLength bytes long. Every operation reports through a storage error
// code; the index that owns the file stops at the first failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/cluster.h"
#include "storage/error_codes.h"
#include "storage/os_file.h"

// Offset of cluster 0: after the four info blocks.
inline constexpr uint64_t index_clusters_offset = 0x40000;
inline constexpr uint32_t info_size = 4;
// Cluster numbers stay below this, so that a number with bit 31 set never
// reads as one of the catalog markers 0xFFFFFFFE and 0xFFFFFFFF.
inline constexpr uint32_t max_cluster_count = 0x7FFFFFFEu;

class index_file {
 public:
  index_file() = default;
  ~index_file();
  index_file(const index_file&) = delete;
  index_file& operator=(const index_file&) = delete;

  // create: the cluster length must be a multiple of 64 KiB (at least one
  // block); the file is created (replacing an old one), em_create_failed on
  // failure, with no clusters. Otherwise the file must exist
  // (em_open_failed); info block 0 gives the cluster length (em_read_failed,
  // em_bad_format when it is not a multiple of 64 KiB from 64 KiB to 16 MiB,
  // the lengths an index can have); the size
  // must be 0x40000 plus whole clusters (em_size_failed, em_bad_format).
  // The length read is returned through clusterLength. A failed open leaves
  // no handle behind.
  void open(const std::string& path, bool create, uint32_t& clusterLength, storage_error& error);
  bool isOpen() const { return file.isOpen(); }
  const std::string& path() const { return file.path(); }

  uint32_t clusterCount() const { return cluster_num; }
  uint32_t length() const { return clusterLength; }

  // Reads cluster `number` (below clusterCount) and validates it
  // (em_bad_format for a damaged cluster).
  void readCluster(cluster& c, uint32_t number, storage_error& error);
  // The same through the server's cluster cache: a cluster validated
  // earlier and unchanged since is shared without reading it again. nullptr
  // after a failure.
  std::shared_ptr<const cluster> readShared(uint32_t number, storage_error& error);
  // Seals and writes a cluster; the cache keeps a copy of what was written
  // in place of any earlier one.
  void writeCluster(cluster& c, uint32_t number, storage_error& error);
  // Drops the cached copy of a cluster that was freed.
  void forget(uint32_t number);
  // Info block n (0-3), 64 KiB from 64 KiB-aligned memory.
  void readInfo(void* block, uint32_t n, storage_error& error);
  void writeInfo(const void* block, uint32_t n, storage_error& error);
  // Adds one cluster at the end of the file; answers its number.
  uint32_t extend(storage_error& error);
  // Makes the written data durable (em_write_failed on failure).
  void sync(storage_error& error);
  // Closes the handle; a failure is printed on the console and otherwise
  // ignored.
  void close();

 private:
  void position(uint64_t offset, storage_error& error);
  void keepWritten(const cluster& c, uint32_t number);

  os::File file;
  // This opening's identity in the cluster cache (0 while closed).
  uint64_t cacheIdentity = 0;
  uint32_t clusterLength = 0;
  uint32_t cluster_num = 0;
};
