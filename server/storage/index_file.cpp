// Index file: opening with its size rule, cluster and info block transfers,
// growth by one cluster, sync and close.
#include "storage/index_file.h"

#include <utility>

#include "base/console_printer.h"
#include "base/texts.h"
#include "storage/block_io.h"
#include "storage/cluster_cache.h"
#include "storage/invariant.h"

// Closing here releases the handle and drops this opening's cached clusters when an index_file
// goes out of scope while still open.
index_file::~index_file() {
  if (file.isOpen()) close();
}

void index_file::open(const std::string& path, bool create, uint32_t& length,
                      storage_error& error) {
  STORAGE_INVARIANT(!file.isOpen());
  // The count is reset first, so every failed path below leaves it at zero rather than at the
  // count of an earlier opening.
  cluster_num = 0;
  if (create) {
    // Creating writes nothing: the file stays empty, with no info blocks and no clusters, until
    // the caller writes the blocks and extends it, and length is not written back.
    STORAGE_INVARIANT(length >= buffer_size && length % buffer_size == 0);
    if (file.open(path, os::OpenMode::create) != 0) {
      error = em_create_failed;
      return;
    }
    clusterLength = length;
    cacheIdentity = cluster_cache::newFileIdentity();
    return;
  }
  if (file.open(path, os::OpenMode::existing) != 0) {
    error = em_open_failed;
    return;
  }
  // Errors collect in local so the handle can be closed before any of them reaches the caller;
  // error itself is written only on failure.
  storage_error local = em_no_errors;
  void* info = allocate(buffer_size, local);
  if (info == nullptr) {
    static_cast<void>(file.close());
    error = local;
    return;
  }
  // Block 0 sits at offset 0; on an empty file this read fails, and open answers em_read_failed
  // before the size rule is tried.
  readInfo(info, 0, local);
  uint32_t stored = 0;
  if (local == em_no_errors) {
    // The cluster length is the first 32-bit word of info block 0.
    std::memcpy(&stored, info, sizeof stored);
    if (stored < min_cluster_length || stored > max_cluster_length ||
        stored % buffer_size != 0) {
      local = em_bad_format;
    }
  }
  // The block is released before the size checks, so it is freed on every path below.
  release(info);
  uint64_t size = 0;
  if (local == em_no_errors && file.size(size) != 0) local = em_size_failed;
  // Each check runs only while local is still clear, so the division never sees a refused length.
  // Size is compared with 0x40000 before the subtraction, so it cannot wrap. Example: stored
  // 131072 and size 0x40000 + 327680 leave 65536 bytes over two whole clusters, and the file is
  // refused.
  if (local == em_no_errors &&
      (size < index_clusters_offset || (size - index_clusters_offset) % stored != 0 ||
       (size - index_clusters_offset) / stored > max_cluster_count)) {
    local = em_bad_format;
  }
  if (local != em_no_errors) {
    static_cast<void>(file.close());
    error = local;
    return;
  }
  clusterLength = stored;
  // Example: a size of 0x40000 + 3 x 131072 = 655360 gives cluster_num 3; the cast holds because
  // the count was checked against max_cluster_count.
  cluster_num = static_cast<uint32_t>((size - index_clusters_offset) / stored);
  cacheIdentity = cluster_cache::newFileIdentity();
  length = stored;
}

// A seek counts as done only when the position read back equals the requested offset.
void index_file::position(uint64_t offset, storage_error& error) {
  if (file.seek(offset) != 0 || file.position() != offset) error = em_seek_failed;
}

void index_file::readCluster(cluster& c, uint32_t number, storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return;
  }
  STORAGE_INVARIANT(number < cluster_num && c.length() == clusterLength);
  // The offset is built in 64 bits: cluster 300 of 16 MiB lies past 5,000,000,000 bytes, which a
  // 32-bit product would wrap.
  position(index_clusters_offset + uint64_t{number} * clusterLength, error);
  if (error != em_no_errors) return;
  read_blocks(file, c.bytes(), clusterLength, error);
  if (error != em_no_errors) return;
  // Validation follows every read, so a cluster damaged on disk comes back as an error, not as
  // data.
  c.validate(error);
}

std::shared_ptr<const cluster> index_file::readShared(uint32_t number, storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return nullptr;
  }
  STORAGE_INVARIANT(number < cluster_num);
  cluster_cache& cache = cluster_cache::shared();
  // Entries are keyed by the identity taken at open and by the cluster number; a hit skips the
  // disk entirely.
  if (auto cached = cache.find(cacheIdentity, number)) return cached;
  std::shared_ptr<cluster> c = cache.bufferForReading(clusterLength, error);
  if (c == nullptr) return nullptr;
  readCluster(*c, number, error);
  if (error != em_no_errors) return nullptr;
  // Only a cluster that was read and validated without error goes into the cache.
  cache.insert(cacheIdentity, number, c);
  return c;
}

void index_file::writeCluster(cluster& c, uint32_t number, storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return;
  }
  STORAGE_INVARIANT(number < cluster_num && c.length() == clusterLength);
  // The cached copy is dropped before anything is written, so after a failed write the cache holds
  // no old copy to serve in place of what is on disk.
  forget(number);
  c.seal();
  position(index_clusters_offset + uint64_t{number} * clusterLength, error);
  if (error != em_no_errors) return;
  // Through the const view: writing leaves the buffer's zeroed gap intact.
  write_blocks(file, std::as_const(c).bytes(), clusterLength, error);
  // The cache takes a copy only after the write succeeded.
  if (error == em_no_errors) keepWritten(c, number);
}

// A cluster just written is usually read back soon (by the merge that takes
// a new chain as its source), so a validated copy goes into the cache. A
// copy that cannot be made is simply not kept.
void index_file::keepWritten(const cluster& c, uint32_t number) {
  cluster_cache& cache = cluster_cache::shared();
  // A cluster larger than the cache budget is skipped before any buffer is taken.
  if (cache.budget() < clusterLength) return;
  storage_error local = em_no_errors;
  std::shared_ptr<cluster> copy = cache.bufferForReading(clusterLength, local);
  if (copy == nullptr) return;
  copy->copySealed(c, local);
  if (local == em_no_errors) cache.insert(cacheIdentity, number, std::move(copy));
}

void index_file::readInfo(void* block, uint32_t n, storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return;
  }
  STORAGE_INVARIANT(n < info_size);
  // Info block n starts at n x 64 KiB, so the four blocks fill exactly the space before cluster 0.
  position(uint64_t{n} * buffer_size, error);
  if (error == em_no_errors) read_blocks(file, block, buffer_size, error);
}

void index_file::writeInfo(const void* block, uint32_t n, storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return;
  }
  STORAGE_INVARIANT(n < info_size);
  position(uint64_t{n} * buffer_size, error);
  if (error == em_no_errors) write_blocks(file, block, buffer_size, error);
}

uint32_t index_file::extend(storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return 0;
  }
  // The cap is checked first, so cluster_num + 1 below cannot overflow 32 bits and the new number
  // stays below max_cluster_count.
  if (cluster_num >= max_cluster_count) {
    error = em_set_end_failed;
    return 0;
  }
  // Example: with 3 clusters of 131072 bytes, the new end is 0x40000 + 4 x 131072 = 786432.
  const uint64_t end = index_clusters_offset + uint64_t{cluster_num + 1} * clusterLength;
  position(end, error);
  if (error != em_no_errors) return 0;
  if (file.setEnd(end) != 0) {
    error = em_set_end_failed;
    return 0;
  }
  // The count grows only after setEnd succeeded, so a failed extend adds nothing; the old count is
  // the new cluster's number.
  return cluster_num++;
}

void index_file::sync(storage_error& error) {
  if (!file.isOpen()) {
    error = em_not_opened;
    return;
  }
  if (file.sync() != 0) error = em_write_failed;
}

void index_file::forget(uint32_t number) {
  // An identity of 0 means the file is closed, and then nothing of it is in the cache.
  if (cacheIdentity != 0) cluster_cache::shared().erase(cacheIdentity, number);
}

void index_file::close() {
  if (!file.isOpen()) return;
  // Cached clusters are dropped and the identity is cleared before the handle is closed, so forget
  // does nothing afterwards, even when close fails.
  cluster_cache::shared().eraseFile(cacheIdentity);
  cacheIdentity = 0;
  if (file.close() != 0) printConsole(std::string(texts::storage::kIndexFileCloseFailed) + "\n");
}
