// Request body buffers: heap blocks for small bodies, mapped pages that
// grow in place for larger ones.
#include "base/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The page size is asked of the system on the first call and kept in a function-local static,
// which is initialized once even when several threads call at the same time.
size_t pageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Rounds up to a whole number of pages. With 4096-byte pages, 65537 bytes become 69632 (17 pages),
// 8192 stays 8192, and 0 stays 0.
size_t wholePages(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

}  // namespace

// The source is left empty (null data, zero size and capacity), so its destructor's clear() frees
// nothing.
BodyBuffer::BodyBuffer(BodyBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

BodyBuffer& BodyBuffer::operator=(BodyBuffer&& other) noexcept {
  // Without this check, clear() would free the block before it was taken back from `other`, which
  // is the same object.
  if (this != &other) {
    clear();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

// The new and old capacity decide the path. Heap to heap copies into a zeroed block. Mapping to
// mapping lets mremap grow or move the pages. Heap to mapping copies the content into fresh pages.
// A mapping never turns back into a heap block, because capacity only grows.
void BodyBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  char* grown;
  if (capacity <= kHeapLimit) {
    // Fresh pages are zero; the heap block is made so here.
    grown = static_cast<char*>(std::calloc(capacity, 1));
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    // On the first reserve data_ is null, and free(nullptr) does nothing.
    std::free(data_);
  } else if (capacity_ > kHeapLimit) {
    void* moved = ::mremap(data_, wholePages(capacity_), wholePages(capacity), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    grown = static_cast<char*>(moved);
  } else {
    void* mapped = ::mmap(nullptr, wholePages(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    grown = static_cast<char*>(mapped);
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
  }
  data_ = grown;
  capacity_ = capacity;
}

void BodyBuffer::resize(size_t size) {
  // The bound is checked only in builds with assertions.
  assert(size <= capacity_);
  size_ = size;
}

void BodyBuffer::clear() {
  // The choice between munmap and free follows capacity_ exactly as reserve made it, so the
  // unmapped length matches what was mapped. An empty buffer takes the free branch with a null
  // pointer.
  if (capacity_ > kHeapLimit) {
    ::munmap(data_, wholePages(capacity_));
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}
