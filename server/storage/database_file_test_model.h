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
