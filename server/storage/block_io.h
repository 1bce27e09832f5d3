// The block and memory functions of the storage engine: transfers of whole
// multiples of 64 KiB at a file's current position, and the allocations of
// the index structures, all reporting failures as storage error codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "storage/error_codes.h"
#include "storage/invariant.h"
#include "storage/os_file.h"

// Size of every block the storage engine reads or writes.
inline constexpr uint32_t buffer_size = 65536;

// Writes `length` bytes (a multiple of buffer_size) in consecutive
// buffer_size transfers at the file's current position, which advances with
// them. A failed or short transfer sets `error` = em_write_failed and stops
// at once; the rest is not written.
void write_blocks(os::File& handle, const void* buffer, size_t length, storage_error& error);

// The same for reading; a failed or short transfer sets em_read_failed.
void read_blocks(os::File& handle, void* buffer, size_t length, storage_error& error);

// A new block of `size` bytes (64 KiB-aligned when `size` is a multiple of
// buffer_size), or nullptr with `error` = em_out_of_memory. `error` must be
// em_no_errors on entry.
void* allocate(size_t size, storage_error& error);

// Frees memory from `allocate` and clears the pointer, which must be set.
void releaseMemory(void* memory);
template <class T>
void release(T*& pointer) {
  STORAGE_INVARIANT(pointer != nullptr);
  releaseMemory(const_cast<void*>(static_cast<const void*>(pointer)));
  pointer = nullptr;
}

// Replaces `array` of `count` elements by one of 2 * `count` elements that
// starts with a copy of the old ones, and frees the old array. The caller
// doubles its own count. Out of memory sets em_out_of_memory and leaves the
// old array in place.
template <class T>
void grow(T*& array, size_t count, storage_error& error) {
  void* bigger = allocate(2 * count * sizeof(T), error);
  if (bigger == nullptr) return;
  if (count > 0) std::memcpy(bigger, array, count * sizeof(T));
  if (array != nullptr) release(array);
  array = static_cast<T*>(bigger);
}
