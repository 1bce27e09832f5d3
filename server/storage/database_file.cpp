// database_file: the numbered record store with its two-phase commit.
#include "storage/database_file.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "base/crc32.h"
#include "storage/invariant.h"

static_assert(std::endian::native == std::endian::little,
              "the store's file layout is little-endian and is copied as it is");

namespace {

constexpr uint64_t kBlock = buffer_size;
constexpr uint64_t kCopyOffset[2] = {0x40000, 0x100000};
constexpr size_t kTableEntries = database_file::global_table_length;
constexpr size_t kTablesBytes = 3 * kTableEntries * sizeof(uint32_t);  // one copy: 786,432
constexpr uint32_t kLocalEntries = database_file::local_table_length;
constexpr size_t kLocalOffsetsBytes = kLocalEntries * sizeof(uint64_t);  // 128 KiB
constexpr size_t kLocalColumnBytes = kLocalEntries * sizeof(uint32_t);   // 64 KiB
constexpr size_t kLocalBytes = kLocalOffsetsBytes + 2 * kLocalColumnBytes;
constexpr uint32_t kLocalBlocks = kLocalBytes / kBlock;
constexpr uint32_t kFirstRecordBlock = database_file::first_record_offset / kBlock;
constexpr uint8_t kTablePadding = 0xEE;
constexpr int kHeaderBlocks = 4;

alignas(64) const uint8_t kZeroBlock[kBlock] = {};

uint32_t checksum(const void* data, size_t size) {
  return size == 0 ? 0 : crc32::of(data, size);
}

}  // namespace

database_file::database_file() { crc32::init(); }

database_file::~database_file() {
  if (state_ == state_closed) return;
  try {
    closeFile();
  } catch (...) {
    // Closing only drops what was not committed; nothing to report here.
  }
}

int32_t database_file::fail(int32_t code) {
  state_ = state_disk_error;
  return code;
}

// Runs one operation, turning a failure of the file into `ioCode` and the
// disk-error state.
template <class Body>
int32_t database_file::guarded(int32_t ioCode, Body&& body) {
  try {
    return body();
  } catch (const BufferedFileError&) {
    return fail(ioCode);
  } catch (const std::bad_alloc&) {
    return fail(ioCode);
  }
}

void database_file::allocateTables() {
  tables.reset(new uint32_t[3 * kTableEntries]());
  local_tables_offsets = tables.get();
  free_list = tables.get() + kTableEntries;
  local_tables_crcs = tables.get() + 2 * kTableEntries;
  saved_local_tables_offsets.reset(new uint32_t[kTableEntries]());
  local_packed.reset(new uint8_t[kLocalBytes]());
  checked_places.reset(new uint32_t[kTableEntries]());
  dropLoadedTables();
  free_count = 0;
  record_count = 0;
  deleted_count = 0;
  current_offset = 0;
}

void database_file::encodeHeader(const header& h, uint8_t* block) {
  std::memset(block, 0, kBlock);
  std::memcpy(block + 0, &h.end_offset, 8);
  std::memcpy(block + 8, &h.record_count, 4);
  std::memcpy(block + 12, &h.deleted_count, 4);
  std::memcpy(block + 16, &h.free_count, 4);
  std::memcpy(block + 20, &h.active_copy, 4);
  std::memcpy(block + 24, &h.tables_crc, 4);
}

database_file::header database_file::decodeHeader(const uint8_t* block) {
  header h;
  std::memcpy(&h.end_offset, block + 0, 8);
  std::memcpy(&h.record_count, block + 8, 4);
  std::memcpy(&h.deleted_count, block + 12, 4);
  std::memcpy(&h.free_count, block + 16, 4);
  std::memcpy(&h.active_copy, block + 20, 4);
  std::memcpy(&h.tables_crc, block + 24, 4);
  return h;
}

void database_file::writeHeader(const header& h, int block) {
  std::vector<uint8_t> bytes(kBlock);
  encodeHeader(h, bytes.data());
  file->writeAt(block * kBlock, bytes.data(), kBlock);
}

// ---- create and open --------------------------------------------------------

int32_t database_file::create(const std::string& fileName) {
  STORAGE_INVARIANT(state_ == state_closed);
  state_ = state_data_unchanged;
  return guarded(result_create_failed, [&]() -> int32_t {
    allocateTables();
    file = std::make_unique<BufferedFile>(fileName, true);
    file->setSequentialPosition(0);
    for (int i = 0; i < kHeaderBlocks; ++i) file->append(current_offset, kZeroBlock, kBlock);
    for (int copy = 0; copy < 2; ++copy) {
      file->append(current_offset, tables.get(), kTablesBytes);
    }
    STORAGE_INVARIANT(current_offset == first_record_offset);
    header h;
    h.end_offset = current_offset;
    h.tables_crc = checksum(tables.get(), kTablesBytes);
    for (int block = 0; block < kHeaderBlocks; ++block) writeHeader(h, block);
    // A new store is durable, directory entry included, before it is used.
    file->flush();
    if (os::syncParentDirectory(fileName) != 0) return fail(result_create_failed);
    last_commit = h;
    return result_ok;
  });
}

bool database_file::headerIsSound(const header& h, uint64_t fileSize) const {
  return h.end_offset >= first_record_offset && h.end_offset <= fileSize &&
         h.record_count <= max_records && h.deleted_count <= h.record_count &&
         h.free_count <= kTableEntries && h.active_copy <= 1;
}

// The global tables just read must point inside the committed part of the
// file, and every local table that holds records must be stored.
bool database_file::tablesAreSound(const header& h) const {
  uint64_t endBlocks = h.end_offset / kBlock;
  auto placeIsSound = [&](uint32_t place) {
    return place >= kFirstRecordBlock && uint64_t{place} + kLocalBlocks <= endBlocks;
  };
  uint64_t used = (uint64_t{h.record_count} + kLocalEntries - 1) / kLocalEntries;
  for (size_t g = 0; g < kTableEntries; ++g) {
    uint32_t place = local_tables_offsets[g];
    if (place == 0 ? g < used : !placeIsSound(place)) return false;
  }
  for (uint32_t i = 0; i < h.free_count; ++i) {
    if (!placeIsSound(free_list[i])) return false;
  }
  return true;
}

// Reads the global tables that `h` names and checks them against the header
// and the file; false when they are damaged.
bool database_file::loadTables(const header& h, uint64_t fileSize) {
  if (!headerIsSound(h, fileSize)) return false;
  file->readAt(kCopyOffset[h.active_copy], tables.get(), kTablesBytes);
  return checksum(tables.get(), kTablesBytes) == h.tables_crc && tablesAreSound(h);
}

int32_t database_file::open(const std::string& fileName, bool recover) {
  STORAGE_INVARIANT(state_ == state_closed);
  state_ = state_data_unchanged;
  return guarded(result_open_failed, [&]() -> int32_t {
    allocateTables();
    file = std::make_unique<BufferedFile>(fileName, false);
    uint64_t fileSize = file->logicalEnd();
    std::vector<uint8_t> blocks(kHeaderBlocks * kBlock);
    file->readAt(0, blocks.data(), blocks.size());
    auto block = [&](int i) { return blocks.data() + i * kBlock; };
    auto same = [&](int a, int b) { return std::memcmp(block(a), block(b), kBlock) == 0; };

    // The header blocks that may be taken, the preferred one first.
    std::vector<int> candidates;
    if (recover) {
      // Blocks 2 and 3 hold the last finished commit. The second commit phase
      // (and every repair below) makes block 2 durable before it writes block
      // 3, so when they differ block 2 is the newer header and block 3 the
      // previous one; both name data that is on stable storage. The newer is
      // taken when it checks out.
      candidates = same(2, 3) ? std::vector<int>{2} : std::vector<int>{2, 3};
    } else {
      if (!same(0, 1)) return fail(result_damaged);
      candidates = {0};
    }
    int source = -1;
    header h;
    for (int candidate : candidates) {
      h = decodeHeader(block(candidate));
      if (loadTables(h, fileSize)) {
        source = candidate;
        break;
      }
    }
    if (source < 0) return fail(result_damaged);

    std::memcpy(saved_local_tables_offsets.get(), local_tables_offsets,
                kTableEntries * sizeof(uint32_t));
    record_count = h.record_count;
    deleted_count = h.deleted_count;
    free_count = h.free_count;
    current_offset = h.end_offset;
    last_commit = h;
    file->setSequentialPosition(h.end_offset);

    // Header blocks that differ from the one taken are repaired at once, in
    // stages that are each durable before the next: block 2, block 3, then
    // blocks 0 and 1. A crash during the repair therefore leaves blocks from
    // which the same header is chosen again.
    const std::vector<int> stages[] = {{2}, {3}, {0, 1}};
    for (const std::vector<int>& stage : stages) {
      bool wrote = false;
      for (int i : stage) {
        if (same(i, source)) continue;
        file->writeAt(i * kBlock, block(source), kBlock);
        wrote = true;
      }
      if (wrote) file->flush();
    }
    return result_ok;
  });
}

// ---- local tables -----------------------------------------------------------

// Makes `global_id` the current local table, loading it unless it is loaded
// already. Answers 0, or 7 (and the disk-error state) when its stored copy
// does not match its CRC.
int32_t database_file::loadLocalTable(uint32_t global_id) {
  STORAGE_INVARIANT(global_id < kTableEntries);
  current = loadedTable(global_id);
  if (current != nullptr) {
    current->last_use = ++use_clock;
    return result_ok;
  }
  uint32_t place = local_tables_offsets[global_id];
  if (place == 0 && global_id > 0) {
    // A new local table: the full one before it is written out first, so
    // that local tables are stored in the order they are filled.
    local_table* previous = loadedTable(global_id - 1);
    if (previous != nullptr && previous->changed) {
      storeLocalTable(*previous);
      previous->changed = false;
    }
  }
  STORAGE_INVARIANT(global_id == 0 || local_tables_offsets[global_id - 1] != 0);
  local_table& table = slotForLoading();
  if (place == 0) {
    std::memset(table.offsets.get(), 0, kLocalEntries * sizeof(uint64_t));
    std::memset(table.lengths.get(), 0, kLocalEntries * sizeof(uint32_t));
    std::memset(table.crcs.get(), 0, kLocalEntries * sizeof(uint32_t));
    std::memset(table.deleted.get(), 0, kLocalEntries);
  } else {
    uint64_t at = uint64_t{place} * kBlock;
    uint8_t* packed = local_packed.get();
    file->readAt(at, packed, kLocalBytes);
    if (checksum(packed, kLocalBytes) != local_tables_crcs[global_id]) return fail(result_damaged);
    for (size_t i = 0; i < kLocalEntries; ++i) {
      uint64_t entry;
      std::memcpy(&entry, packed + i * sizeof(uint64_t), sizeof entry);
      table.deleted[i] = static_cast<uint8_t>(entry & 1);
      table.offsets[i] = entry >> 1;
    }
    std::memcpy(table.lengths.get(), packed + kLocalOffsetsBytes, kLocalColumnBytes);
    std::memcpy(table.crcs.get(), packed + kLocalOffsetsBytes + kLocalColumnBytes,
                kLocalColumnBytes);
    checked_places[global_id] = place;
  }
  table.global_id = global_id;
  table.changed = false;
  table.last_use = ++use_clock;
  loaded_by_id[global_id] = &table;
  current = &table;
  return result_ok;
}

database_file::local_table* database_file::loadedTable(uint32_t global_id) {
  if (current != nullptr && current->global_id == global_id) return current;
  auto found = loaded_by_id.find(global_id);
  return found == loaded_by_id.end() ? nullptr : found->second;
}

namespace {
// What every store of the process keeps in decoded local tables, and the
// most it may (each store's first tables are not held to it).
std::atomic<size_t> g_tableBytesInUse{0};
std::atomic<size_t> g_tableMemory{database_file::loaded_local_tables * database_file::local_table_bytes};
}  // namespace

void database_file::setTableMemory(size_t bytes) { g_tableMemory = bytes; }

size_t database_file::tableMemory() { return g_tableMemory; }

bool database_file::mayKeepAnotherTable() const {
  return loaded_tables.size() < loaded_local_tables ||
         g_tableBytesInUse.load() + local_table_bytes <= g_tableMemory.load();
}

void database_file::dropLoadedTables() {
  g_tableBytesInUse -= loaded_tables.size() * local_table_bytes;
  loaded_tables.clear();
  loaded_by_id.clear();
  current = nullptr;
}

// An empty slot for a local table about to be loaded: a new one while the
// table memory allows, else the least recently used unchanged one, else the
// least recently used, written out first.
database_file::local_table& database_file::slotForLoading() {
  if (mayKeepAnotherTable()) {
    auto table = std::make_unique<local_table>();
    table->offsets.reset(new uint64_t[kLocalEntries]);
    table->lengths.reset(new uint32_t[kLocalEntries]);
    table->crcs.reset(new uint32_t[kLocalEntries]);
    table->deleted.reset(new uint8_t[kLocalEntries]);
    loaded_tables.push_back(std::move(table));
    g_tableBytesInUse += local_table_bytes;
    return *loaded_tables.back();
  }
  local_table* pick = nullptr;
  auto better = [&](const local_table& table) {
    if (pick == nullptr) return true;
    if ((table.global_id == kNoLocalTable) != (pick->global_id == kNoLocalTable)) {
      return table.global_id == kNoLocalTable;
    }
    if (table.changed != pick->changed) return !table.changed;
    return table.last_use < pick->last_use;
  };
  for (const auto& table : loaded_tables) {
    if (better(*table)) pick = table.get();
  }
  local_table& table = *pick;
  if (table.global_id != kNoLocalTable) {
    if (table.changed) storeLocalTable(table);
    loaded_by_id.erase(table.global_id);
  }
  if (current == &table) current = nullptr;
  table.global_id = kNoLocalTable;
  table.changed = false;
  return table;
}

// Writes every changed local table; they stay loaded, now equal to their
// stored copies.
void database_file::storeChangedLocalTables() {
  for (const auto& table : loaded_tables) {
    if (table->global_id == kNoLocalTable || !table->changed) continue;
    storeLocalTable(*table);
    table->changed = false;
  }
}

// Writes a loaded local table. The place that the last commit refers to is
// never overwritten: the table goes to a free place or to the end of the file.
void database_file::storeLocalTable(local_table& table) {
  uint32_t g = table.global_id;
  uint8_t* packed = local_packed.get();
  for (size_t i = 0; i < kLocalEntries; ++i) {
    uint64_t entry = table.offsets[i] * 2 + table.deleted[i];
    std::memcpy(packed + i * sizeof(uint64_t), &entry, sizeof entry);
  }
  std::memcpy(packed + kLocalOffsetsBytes, table.lengths.get(), kLocalColumnBytes);
  std::memcpy(packed + kLocalOffsetsBytes + kLocalColumnBytes, table.crcs.get(),
              kLocalColumnBytes);

  uint32_t& place = local_tables_offsets[g];
  if ((place == 0 || place == saved_local_tables_offsets[g]) && free_count > 0) {
    place = free_list[--free_count];
  }
  local_tables_crcs[g] = checksum(packed, kLocalBytes);
  if (place == saved_local_tables_offsets[g]) {
    if (uint64_t partial = current_offset % kBlock; partial != 0) {
      std::vector<uint8_t> padding(kBlock - partial, kTablePadding);
      file->append(current_offset, padding.data(), padding.size());
    }
    place = static_cast<uint32_t>(current_offset / kBlock);
    file->append(current_offset, packed, kLocalBytes);
  } else {
    file->writeAt(uint64_t{place} * kBlock, packed, kLocalBytes);
  }
  checked_places[g] = place;
}

// ---- record operations ------------------------------------------------------

// The common start of an operation on an existing number: the state, the
// number, and its local table loaded. Answers 0 or the operation's code.
int32_t database_file::beginRecordOperation(uint32_t number) {
  if (state_ == state_disk_error) return result_disk_error;
  STORAGE_INVARIANT(state_ == state_data_unchanged || state_ == state_data_changed);
  if (number >= record_count) return result_bad_number;
  return loadLocalTable(number / kLocalEntries);
}

// The entry of an existing number, for a read: from its local table when that
// is loaded, read from the file when its stored copy was checked at its place,
// and otherwise after loading (and so checking) the table.
int32_t database_file::readEntry(uint32_t number, record_entry& entry) {
  if (state_ == state_disk_error) return result_disk_error;
  STORAGE_INVARIANT(state_ == state_data_unchanged || state_ == state_data_changed);
  if (number >= record_count) return result_bad_number;
  uint32_t global_id = number / kLocalEntries;
  uint32_t local_id = number % kLocalEntries;
  local_table* table = loadedTable(global_id);
  if (table != nullptr) table->last_use = ++use_clock;
  uint32_t place = local_tables_offsets[global_id];
  if (table == nullptr && place != 0 && checked_places[global_id] == place) {
    uint64_t at = uint64_t{place} * kBlock;
    uint64_t packed = 0;
    file->readAt(at + local_id * sizeof(uint64_t), &packed, sizeof packed);
    file->readAt(at + kLocalOffsetsBytes + local_id * sizeof(uint32_t), &entry.length,
                 sizeof entry.length);
    file->readAt(at + kLocalOffsetsBytes + kLocalColumnBytes + local_id * sizeof(uint32_t),
                 &entry.crc, sizeof entry.crc);
    entry.offset = packed >> 1;
    entry.deleted = (packed & 1) != 0;
    return result_ok;
  }
  if (table == nullptr) {
    if (int32_t code = loadLocalTable(global_id); code != result_ok) return code;
    table = current;
  }
  entry.offset = table->offsets[local_id];
  entry.length = table->lengths[local_id];
  entry.crc = table->crcs[local_id];
  entry.deleted = table->deleted[local_id] != 0;
  return result_ok;
}

void database_file::putRecordBytes(uint32_t local_id, const void* bytes, uint32_t length) {
  current->offsets[local_id] = current_offset;
  if (length > 0) file->append(current_offset, bytes, length);
  current->lengths[local_id] = length;
  current->crcs[local_id] = checksum(bytes, length);
  current->changed = true;
  state_ = state_data_changed;
}

int32_t database_file::addRecord(const void* bytes, uint32_t length, uint32_t& number) {
  if (state_ == state_disk_error) return result_disk_error;
  STORAGE_INVARIANT(state_ == state_data_unchanged || state_ == state_data_changed);
  STORAGE_INVARIANT(bytes != nullptr || length == 0);
  if (record_count >= max_records) return result_full;
  return guarded(result_io_failed, [&]() -> int32_t {
    if (int32_t code = loadLocalTable(record_count / kLocalEntries); code != result_ok) return code;
    uint32_t local_id = record_count % kLocalEntries;
    current->deleted[local_id] = 0;
    putRecordBytes(local_id, bytes, length);
    number = record_count++;
    return result_ok;
  });
}

int32_t database_file::rewriteRecord(uint32_t number, const void* bytes, uint32_t length) {
  STORAGE_INVARIANT(bytes != nullptr || length == 0);
  return guarded(result_io_failed, [&]() -> int32_t {
    if (int32_t code = beginRecordOperation(number); code != result_ok) return code;
    uint32_t local_id = number % kLocalEntries;
    STORAGE_INVARIANT(current->offsets[local_id] != 0);
    putRecordBytes(local_id, bytes, length);
    return result_ok;
  });
}

int32_t database_file::isDeleted(uint32_t number, bool& deleted) {
  return guarded(result_io_failed, [&]() -> int32_t {
    record_entry entry;
    if (int32_t code = readEntry(number, entry); code != result_ok) return code;
    deleted = entry.deleted;
    return result_ok;
  });
}

int32_t database_file::deleteRecord(uint32_t number) {
  return guarded(result_io_failed, [&]() -> int32_t {
    if (int32_t code = beginRecordOperation(number); code != result_ok) return code;
    uint32_t local_id = number % kLocalEntries;
    if (current->deleted[local_id]) return result_already_deleted;
    current->deleted[local_id] = 1;
    ++deleted_count;
    current->changed = true;
    state_ = state_data_changed;
    return result_ok;
  });
}

int32_t database_file::getRecordLength(uint32_t number, uint32_t& length) {
  return guarded(result_io_failed, [&]() -> int32_t {
    record_entry entry;
    if (int32_t code = readEntry(number, entry); code != result_ok) return code;
    length = entry.length;
    return result_ok;
  });
}

int32_t database_file::readRecord(uint32_t number, void* buffer) {
  return guarded(result_io_failed, [&]() -> int32_t {
    record_entry entry;
    if (int32_t code = readEntry(number, entry); code != result_ok) return code;
    if (entry.length > 0) file->readAt(entry.offset, buffer, entry.length);
    if (checksum(buffer, entry.length) != entry.crc) return fail(result_damaged);
    return result_ok;
  });
}

void database_file::readAhead(uint32_t number) {
  if ((state_ != state_data_unchanged && state_ != state_data_changed) || number >= record_count) {
    return;
  }
  const uint32_t global_id = number / kLocalEntries;
  const uint32_t local_id = number % kLocalEntries;
  try {
    // The entry is in memory when its table is loaded; otherwise the table's
    // stored copy is the current one (a changed table is stored before it
    // leaves memory), and the reader takes the entry from it.
    if (const local_table* table = loadedTable(global_id)) {
      if (table->lengths[local_id] > 0) {
        file->readAhead(table->offsets[local_id], table->lengths[local_id]);
      }
      return;
    }
    const uint32_t place = local_tables_offsets[global_id];
    if (place == 0) return;
    const uint64_t at = uint64_t{place} * kBlock;
    file->readAhead(at, kLocalBytes);
    file->readAheadRecord(at + local_id * sizeof(uint64_t),
                          at + kLocalOffsetsBytes + local_id * sizeof(uint32_t));
  } catch (const std::exception&) {
    // Reading ahead is a hint; without memory for it the read comes later.
  }
}

int32_t database_file::getLength(uint32_t& count, uint32_t& live) {
  if (state_ == state_disk_error) return result_disk_error;
  STORAGE_INVARIANT(state_ == state_data_unchanged || state_ == state_data_changed);
  count = record_count;
  live = record_count - deleted_count;
  return result_ok;
}

// ---- commit -----------------------------------------------------------------

int32_t database_file::commitStart() {
  if (state_ == state_disk_error) return result_disk_error;
  if (state_ == state_data_unchanged) {
    state_ = state_commit_started;
    return result_ok;
  }
  STORAGE_INVARIANT(state_ == state_data_changed);
  return guarded(result_io_failed, [&]() -> int32_t {
    storeChangedLocalTables();
    // Places of the last commit's local tables that have moved become free;
    // they are reused only after this commit, which no longer needs them.
    for (size_t g = 0; g < kTableEntries; ++g) {
      uint32_t saved = saved_local_tables_offsets[g];
      if (saved != 0 && saved != local_tables_offsets[g]) {
        STORAGE_INVARIANT(free_count < kTableEntries);
        free_list[free_count++] = saved;
      }
    }
    std::memcpy(saved_local_tables_offsets.get(), local_tables_offsets,
                kTableEntries * sizeof(uint32_t));
    header h;
    h.active_copy = 1 - last_commit.active_copy;
    file->writeAt(kCopyOffset[h.active_copy], tables.get(), kTablesBytes);
    // Record bytes, local tables and the new table copy reach stable storage
    // before any header names them: a power loss while the header blocks are
    // written can then lose only the header, never the data behind it.
    file->flush();
    h.end_offset = current_offset;
    h.record_count = record_count;
    h.deleted_count = deleted_count;
    h.free_count = free_count;
    h.tables_crc = checksum(tables.get(), kTablesBytes);
    writeHeader(h, 0);
    writeHeader(h, 1);
    file->flush();
    last_commit = h;
    state_ = state_actual_commit_started;
    return result_ok;
  });
}

int32_t database_file::commitFinish() {
  if (state_ == state_disk_error) return result_disk_error;
  if (state_ == state_commit_started) {
    state_ = state_data_unchanged;
    return result_ok;
  }
  STORAGE_INVARIANT(state_ == state_actual_commit_started);
  return guarded(result_io_failed, [&]() -> int32_t {
    std::vector<uint8_t> blocks(2 * kBlock);
    file->readAt(0, blocks.data(), blocks.size());
    if (std::memcmp(blocks.data(), blocks.data() + kBlock, kBlock) != 0) {
      return fail(result_damaged);
    }
    // Block 2 reaches the disk before block 3 is written: a recovery that
    // finds them different knows that block 3 still holds the previous commit.
    file->writeAt(2 * kBlock, blocks.data(), kBlock);
    file->flush();
    file->writeAt(3 * kBlock, blocks.data() + kBlock, kBlock);
    file->flush();
    state_ = state_data_unchanged;
    return result_ok;
  });
}

// ---- release ----------------------------------------------------------------

void database_file::closeFile() {
  struct Reset {
    database_file& store;
    ~Reset() {
      store.file.reset();
      store.tables.reset();
      store.saved_local_tables_offsets.reset();
      store.dropLoadedTables();
      store.local_packed.reset();
      store.checked_places.reset();
      store.state_ = state_closed;
    }
  } reset{*this};
  if (file) file->close();
}

int32_t database_file::release() {
  if (state_ == state_closed) return result_ok;
  STORAGE_INVARIANT(state_ == state_data_unchanged || state_ == state_disk_error);
  try {
    closeFile();
  } catch (const BufferedFileError&) {
    return result_io_failed;
  }
  return result_ok;
}
