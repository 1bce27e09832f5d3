// Fuzz target: a document store opened from damaged bytes. A sound store
// with records across its first blocks is made once; every input damages a
// copy of its file, which is then opened (with and without the recover
// flag), read through, appended to and committed. Any answer code is
// acceptable; a crash, a broken invariant or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "damaged_files.h"
#include "storage/database_file.h"

namespace {

const std::string& soundImage() {
  static const std::string image = [] {
    const std::string path = fuzz::scratchFile("store-sound");
    database_file store;
    // The sound store must be made as asked: any failure here is the
    // machine's, not the input's.
    auto must = [](int32_t code) {
      if (code != 0) std::abort();
    };
    must(store.create(path));
    for (uint32_t i = 0; i < 40; ++i) {
      std::string record(i * 37 % 700, static_cast<char>('a' + i % 26));
      uint32_t number = 0;
      must(store.addRecord(record.data(), static_cast<uint32_t>(record.size()), number));
      if (i % 7 == 3) must(store.deleteRecord(number / 2));
      if (i == 20) {
        must(store.commitStart());
        must(store.commitFinish());
      }
    }
    must(store.commitStart());
    must(store.commitFinish());
    must(store.release());
    std::string bytes = fuzz::readFile(path);
    std::filesystem::remove(path);
    return bytes;
  }();
  return image;
}

void exercise(database_file& store) {
  uint32_t count = 0, live = 0;
  if (store.getLength(count, live) != 0) return;
  std::vector<char> buffer;
  for (uint32_t n = 0; n < count && n < 1000; ++n) {
    uint32_t length = 0;
    bool deleted = false;
    static_cast<void>(store.isDeleted(n, deleted));
    if (store.getRecordLength(n, length) != 0) continue;
    buffer.resize(length + 1);
    static_cast<void>(store.readRecord(n, buffer.data()));
  }
  uint32_t number = 0;
  // Any answer code is acceptable here.
  static_cast<void>(store.addRecord("new", 3, number));
  static_cast<void>(store.rewriteRecord(0, "again", 5));
  if (store.commitStart() == 0) static_cast<void>(store.commitFinish());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchFile("store");
  for (bool recover : {false, true}) {
    fuzz::writeFile(path, fuzz::damaged(soundImage(), data, size));
    database_file store;
    if (store.open(path, recover) == 0) exercise(store);
  }
  std::filesystem::remove(path);
  return 0;
}
