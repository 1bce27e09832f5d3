// Fuzz target: an index file opened from damaged bytes. A sound index of
// small clusters, with several chains and a merge in progress, is made once;
// every input damages a copy of its file, which is then opened (with and
// without the recover flag), walked in every mode, added to and committed.
// Refusals are fine; a crash, a broken invariant or a sanitizer report is
// not.
#include <cstddef>
#include <cstdint>
#include <string>

#include "damaged_files.h"
#include "storage/index_key.h"
#include "storage/merge_index.h"

namespace {

const std::string& soundImage() {
  static const std::string image = [] {
    const std::string path = fuzz::scratchFile("index-sound");
    merge_index index;
    storage_error error = em_no_errors;
    index.create(path, 1u << 16, 2, error);
    key_buffer key;
    for (uint32_t i = 0; i < 30000 && error == em_no_errors; ++i) {
      int64Key(static_cast<int64_t>(i * 7919 % 5000), key);
      index.add(key.key(), (i % 3000) * 2 + (i % 11 == 0 ? 1 : 0), error);
      if (i % 9000 == 8999) {
        index.commitStart(error);
        if (error == em_no_errors) index.commitFinish(error);
      }
    }
    if (error == em_no_errors) index.commitStart(error);
    if (error == em_no_errors) index.commitFinish(error);
    if (error == em_no_errors) index.close();
    std::string bytes = fuzz::readFile(path);
    std::filesystem::remove(path);
    return bytes;
  }();
  return image;
}

void walk(merge_index& index, int mode, storage_error& error) {
  uint32_t numbers[64];
  bool atEnd = index.seekFirst(mode, error);
  for (int steps = 0; !atEnd && error == em_no_errors && steps < 2000; ++steps) {
    index.collectDocuments(numbers, 64, error);
    if (error == em_no_errors) atEnd = index.searchNext(error);
  }
  index.endSearch();
  if (error != em_no_errors) return;
  key_buffer key;
  int64Key(2500, key);
  index.seekForward(key.key(), mode, error);
  for (int steps = 0; error == em_no_errors && steps < 50; ++steps) {
    if (index.searchPrevious(error)) break;
  }
  index.endSearch();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::scratchFile("index");
  for (bool recover : {false, true}) {
    fuzz::writeFile(path, fuzz::damaged(soundImage(), data, size));
    merge_index index;
    storage_error error = em_no_errors;
    index.open(path, recover, error);
    if (error != em_no_errors) continue;
    for (int mode : {1, 0, -1}) {
      if (error == em_no_errors) walk(index, mode, error);
    }
    if (error == em_no_errors) index.countKeys(0, error);
    key_buffer key;
    int64Key(-1, key);
    if (error == em_no_errors) index.add(key.key(), 2, error);
    if (error == em_no_errors) index.optimizeStep(error);
    if (error == em_no_errors) index.commitStart(error);
    if (error == em_no_errors) index.commitFinish(error);
    if (error == em_no_errors) index.close();
  }
  std::filesystem::remove(path);
  return 0;
}
