// database_file: a numbered record store in one file. Records are byte
// strings numbered 0, 1, 2, ... in the order they were added; their bytes are
// only ever appended, never moved, and a record is only marked deleted, never
// erased. Changes become durable through a two-phase commit; a file opened
// after a crash shows the state of its last finished commit.
//
// File layout (little-endian, 64 KiB blocks):
//   0x000000  header blocks 0 and 1: the header of the current commit
//   0x020000  header blocks 2 and 3: the header of the last finished commit
//   0x040000  table copy A: local table offsets, free list, local table CRCs
//   0x100000  table copy B: the same three tables
//   0x1C0000  record bytes and local tables, appended in the order written
// A record number splits into a global id (number / 16384, which local table)
// and a local id (number % 16384, which entry of it). A local table holds, per
// record, (file offset * 2 + deleted flag), the length and the CRC-32.
//
// Local tables are kept decoded in memory, the least recently used making
// room for the next; a changed one is written out when it makes room and at
// the commit. Every store may keep loaded_local_tables of them; beyond that
// a store takes more while all stores of the process together stay within
// the table memory (setTableMemory), so that a store whose changes fit in
// it writes them once, at the commit. readAhead hands the blocks a record
// read will need to the background reader ahead of time. A local table read from the file is checked against its
// CRC when it is loaded; once checked (or written) at its place, a read of a
// record whose local table is not loaded takes just the record's entry from
// the file (through the block cache) instead of loading the table again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/buffered_file.h"

class database_file {
 public:
  // Result codes of the operations.
  enum : int32_t {
    result_ok = 0,
    result_full = 1,             // 1,073,741,824 records already
    result_bad_number = 2,       // record number not below the record count
    result_already_deleted = 3,  // the record is deleted already
    result_create_failed = 4,    // the file could not be created
    result_open_failed = 5,      // the file, its header or its tables could not be read
    result_io_failed = 6,        // a read or write failed during the operation
    result_damaged = 7,          // stored data does not match its CRC or its copy
    result_disk_error = 8,       // the store is in its disk-error state
  };

  // States.
  enum : uint32_t {
    state_closed = 100,
    state_data_unchanged = 101,
    state_data_changed = 102,
    state_commit_started = 103,         // first phase done, nothing needed writing
    state_actual_commit_started = 104,  // first phase wrote a new header
    state_disk_error = 105,             // final: every operation answers 8
  };

  static constexpr uint32_t local_table_length = 16384;
  static constexpr uint32_t global_table_length = 65536;
  static constexpr uint64_t max_records = uint64_t{local_table_length} * global_table_length;
  static constexpr uint64_t first_record_offset = 0x1C0000;
  // Local tables every store may keep decoded (272 KiB each, taken as they
  // are needed): a store of up to 32 x 16,384 records keeps all of its
  // changes in memory until the commit, whatever the table memory.
  static constexpr size_t loaded_local_tables = 32;
  static constexpr size_t local_table_bytes = size_t{local_table_length} * 17;
  // The memory all stores of the process may keep in decoded local tables
  // together (each store's first loaded_local_tables always allowed);
  // default loaded_local_tables tables' worth. Applies to tables loaded
  // from then on.
  static void setTableMemory(size_t bytes);
  static size_t tableMemory();
  // Local tables this store keeps decoded now.
  size_t loadedTableCount() const { return loaded_tables.size(); }

  database_file();
  // Releases the store if it is still open.
  ~database_file();
  database_file(const database_file&) = delete;
  database_file& operator=(const database_file&) = delete;

  // Creates a new empty store (replacing any file of that name); durable
  // when it returns 0.
  [[nodiscard]] int32_t create(const std::string& fileName);
  // Opens an existing store. With `recover` (start-up after an interrupted
  // commit) it returns to the last finished commit (header blocks 2-3; when a
  // crash in the second phase left them different, the newer of the two);
  // without it, to the last commit whose first phase finished (blocks 0-1).
  [[nodiscard]] int32_t open(const std::string& fileName, bool recover);

  // Appends a record and gives it the next number. `bytes` may be null only
  // with `length` 0, which reserves the number with an empty record.
  [[nodiscard]] int32_t addRecord(const void* bytes, uint32_t length, uint32_t& number);
  // Points an existing record at new bytes; the deleted flag stays.
  [[nodiscard]] int32_t rewriteRecord(uint32_t number, const void* bytes, uint32_t length);
  [[nodiscard]] int32_t isDeleted(uint32_t number, bool& deleted);
  [[nodiscard]] int32_t deleteRecord(uint32_t number);
  [[nodiscard]] int32_t getRecordLength(uint32_t number, uint32_t& length);
  // Reads the record into `buffer`, which holds getRecordLength bytes.
  [[nodiscard]] int32_t readRecord(uint32_t number, void* buffer);
  // `count` = record count, `live` = records not deleted.
  [[nodiscard]] int32_t getLength(uint32_t& count, uint32_t& live);

  // Asks for what reading record `number` will take from the file (its
  // record table when that is not loaded, and its bytes) to be read into the
  // block cache in the background (storage/read_ahead.h). Changes nothing,
  // reports nothing, and does nothing for a number the store does not have.
  void readAhead(uint32_t number);

  [[nodiscard]] int32_t commitStart();
  [[nodiscard]] int32_t commitFinish();

  // Closes the file (flushing it). Allowed in state_data_unchanged and
  // state_disk_error; answers 0, or 6 when the file could not be closed
  // cleanly (the store is closed either way).
  [[nodiscard]] int32_t release();

  uint32_t state() const { return state_; }

 private:
  // The 28 bytes at the start of a header block.
  struct header {
    uint64_t end_offset = 0;     // where the next append goes
    uint32_t record_count = 0;   // number of the next record
    uint32_t deleted_count = 0;
    uint32_t free_count = 0;     // entries of the free list that count
    uint32_t active_copy = 0;    // 0 = copy A, 1 = copy B
    uint32_t tables_crc = 0;     // CRC-32 of the active copy's three tables
  };
  static constexpr uint32_t kNoLocalTable = ~uint32_t{0};

  // One decoded local table; its arrays are allocated when first used.
  struct local_table {
    uint32_t global_id = kNoLocalTable;
    bool changed = false;  // differs from its stored copy
    uint64_t last_use = 0;
    std::unique_ptr<uint64_t[]> offsets;  // record offsets without the flag
    std::unique_ptr<uint32_t[]> lengths;
    std::unique_ptr<uint32_t[]> crcs;
    std::unique_ptr<uint8_t[]> deleted;
  };

  // One record's entry of its local table.
  struct record_entry {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t crc = 0;
    bool deleted = false;
  };

  int32_t beginRecordOperation(uint32_t number);
  int32_t readEntry(uint32_t number, record_entry& entry);
  local_table* loadedTable(uint32_t global_id);
  bool mayKeepAnotherTable() const;
  void dropLoadedTables();
  int32_t fail(int32_t code);
  template <class Body>
  int32_t guarded(int32_t ioCode, Body&& body);
  void allocateTables();
  int32_t loadLocalTable(uint32_t global_id);
  local_table& slotForLoading();
  void storeChangedLocalTables();
  void storeLocalTable(local_table& table);
  void putRecordBytes(uint32_t local_id, const void* bytes, uint32_t length);
  static void encodeHeader(const header& h, uint8_t* block);
  static header decodeHeader(const uint8_t* block);
  void writeHeader(const header& h, int block);
  bool headerIsSound(const header& h, uint64_t fileSize) const;
  bool tablesAreSound(const header& h) const;
  [[nodiscard]] bool loadTables(const header& h, uint64_t fileSize);
  void closeFile();

  // Global tables of the state in memory, kept as one 768 KiB copy:
  // local_tables_offsets, the free list, local_tables_crcs.
  std::unique_ptr<uint32_t[]> tables;
  uint32_t* local_tables_offsets = nullptr;
  std::unique_ptr<uint32_t[]> saved_local_tables_offsets;  // as of the last commit
  uint32_t* free_list = nullptr;
  uint32_t free_count = 0;
  uint32_t* local_tables_crcs = nullptr;
  std::vector<std::unique_ptr<local_table>> loaded_tables;
  std::unordered_map<uint32_t, local_table*> loaded_by_id;  // tables with a global id
  // Per local table, the place at which its stored copy was last checked
  // against its CRC or written from memory (0 = neither since the opening).
  std::unique_ptr<uint32_t[]> checked_places;
  local_table* current = nullptr;  // the local table of the record operation
  uint64_t use_clock = 0;
  std::unique_ptr<uint8_t[]> local_packed;  // a local table as it is on disk
  uint32_t record_count = 0;
  uint32_t deleted_count = 0;
  uint64_t current_offset = 0;
  std::unique_ptr<BufferedFile> file;
  header last_commit;
  uint32_t state_ = state_closed;
};
