// Block transfers at a file's current position and the engine's allocations.
#include "storage/block_io.h"

#include <cstdint>

// Moves whole 64 KiB blocks between aligned memory and a file, starting at the file's current
// position and moving it forward one block after each transfer that succeeds, and hands out the
// engine's memory through the platform's aligned allocator. A failed or short transfer sets the
// error code and returns at once, so the position stays just after the last whole block that
// moved.
void write_blocks(os::File& handle, const void* buffer, size_t length, storage_error& error) {
  STORAGE_INVARIANT(length % buffer_size == 0);
  STORAGE_INVARIANT(reinterpret_cast<uintptr_t>(buffer) % buffer_size == 0);
  const char* bytes = static_cast<const char*>(buffer);
  for (size_t done = 0; done < length; done += buffer_size) {
    size_t moved = 0;
    if (handle.write(handle.position(), bytes + done, buffer_size, moved) != 0 ||
        moved != buffer_size) {
      error = em_write_failed;
      return;
    }
    handle.setPosition(handle.position() + buffer_size);
  }
}

void read_blocks(os::File& handle, void* buffer, size_t length, storage_error& error) {
  STORAGE_INVARIANT(length % buffer_size == 0);
  STORAGE_INVARIANT(reinterpret_cast<uintptr_t>(buffer) % buffer_size == 0);
  char* bytes = static_cast<char*>(buffer);
  for (size_t done = 0; done < length; done += buffer_size) {
    size_t moved = 0;
    if (handle.read(handle.position(), bytes + done, buffer_size, moved) != 0 ||
        moved != buffer_size) {
      error = em_read_failed;
      return;
    }
    handle.setPosition(handle.position() + buffer_size);
  }
}

void* allocate(size_t size, storage_error& error) {
  STORAGE_INVARIANT(error == em_no_errors);
  // Only a nonzero whole multiple of buffer_size gets block alignment: 131072 bytes is aligned to
  // 65536, while 16 bytes, or a size of 0, gets alignof(std::max_align_t).
  size_t alignment = size % buffer_size == 0 && size > 0 ? buffer_size : alignof(std::max_align_t);
  void* memory = os::allocateAligned(size, alignment);
  if (memory == nullptr) error = em_out_of_memory;
  return memory;
}

void releaseMemory(void* memory) { os::freeAligned(memory); }
