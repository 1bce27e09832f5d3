// Test helpers for database_file: an in-memory model of a store's records and
// the checks that compare a store with it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "storage/database_file.h"

struct ModelRecord {
  std::string bytes;
  bool deleted = false;
  bool operator==(const ModelRecord&) const = default;
};
using StoreModel = std::vector<ModelRecord>;

inline uint32_t addText(database_file& store, const std::string& bytes) {
  uint32_t number = ~0u;
  EXPECT_EQ(store.addRecord(bytes.empty() ? nullptr : bytes.data(),
                            static_cast<uint32_t>(bytes.size()), number),
            0);
  return number;
}

inline std::string readText(database_file& store, uint32_t number, int32_t expected = 0) {
  uint32_t length = 0;
  EXPECT_EQ(store.getRecordLength(number, length), expected);
  std::string bytes(length, '\0');
  EXPECT_EQ(store.readRecord(number, bytes.data()), expected);
  return bytes;
}

// Everything the store tells about its records equals the model.
inline ::testing::AssertionResult storeMatches(database_file& store, const StoreModel& model) {
  uint32_t count = 0, live = 0;
  if (int32_t code = store.getLength(count, live); code != 0) {
    return ::testing::AssertionFailure() << "getLength answered " << code;
  }
  uint32_t modelLive = 0;
  for (const ModelRecord& r : model) modelLive += r.deleted ? 0 : 1;
  if (count != model.size() || live != modelLive) {
    return ::testing::AssertionFailure() << "count " << count << " live " << live << ", model "
                                         << model.size() << " / " << modelLive;
  }
  std::string bytes;
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t length = 0;
    bool deleted = false;
    if (store.getRecordLength(n, length) != 0 || store.isDeleted(n, deleted) != 0) {
      return ::testing::AssertionFailure() << "record " << n << " unreadable";
    }
    bytes.assign(length, '\0');
    if (int32_t code = store.readRecord(n, bytes.data()); code != 0) {
      return ::testing::AssertionFailure() << "readRecord " << n << " answered " << code;
    }
    if (bytes != model[n].bytes || deleted != model[n].deleted) {
      return ::testing::AssertionFailure() << "record " << n << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Sets the process's table memory (counted in local tables) for one scope.
struct TableMemoryForTest {
  size_t saved = database_file::tableMemory();
  explicit TableMemoryForTest(size_t tables) {
    database_file::setTableMemory(tables * database_file::local_table_bytes);
  }
  ~TableMemoryForTest() { database_file::setTableMemory(saved); }
};

// Adds empty records until the store spans `tables` local tables.
inline void fillLocalTables(database_file& store, StoreModel& model, uint32_t tables) {
  while (model.size() < size_t{tables} * database_file::local_table_length) {
    addText(store, "");
    model.push_back({""});
  }
}

// Changes one record of every local table of the store: rewrites it in
// even tables, deletes it in odd ones (rewrites it when deleted already).
inline void touchEveryLocalTable(database_file& store, StoreModel& model, uint32_t round) {
  const uint32_t local = database_file::local_table_length;
  for (uint32_t t = 0; size_t{t} * local < model.size(); ++t) {
    const uint32_t n = t * local + (round * 7919 + t * 31) % local;
    if (n >= model.size()) continue;
    if (t % 2 == 0 || model[n].deleted) {
      const std::string text = "round " + std::to_string(round) + " " + std::to_string(n);
      ASSERT_EQ(store.rewriteRecord(n, text.data(), static_cast<uint32_t>(text.size())), 0);
      model[n].bytes = text;
    } else {
      ASSERT_EQ(store.deleteRecord(n), 0);
      model[n].deleted = true;
    }
  }
}
