// The bytes of one request body while it is received and run. A small body
// lives on the heap; a larger one in pages of its own, mapped from the
// system: the buffer grows without copying (the kernel moves the pages), a
// page is backed by memory only once bytes are written into it, and all of
// them go back to the system the moment the body is freed. So what a body
// costs is what it has received, and what the body budget counts is what
// the process holds.
//
// Invariants: size_ <= capacity_; data_ is null exactly when capacity_ is 0;
// a capacity above kHeapLimit is a mapping of exactly that many bytes
// rounded up to whole pages, otherwise a heap block.
#pragma once

#include <cstddef>

#include "base/const_string.h"

class BodyBuffer {
 public:
  // Bodies of at most this capacity take a heap block.
  static constexpr size_t kHeapLimit = 64 * 1024;

  BodyBuffer() = default;
  ~BodyBuffer() { clear(); }
  BodyBuffer(BodyBuffer&& other) noexcept;
  BodyBuffer& operator=(BodyBuffer&& other) noexcept;
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  operator ConstString() const { return ConstString(data_, size_); }

  // Room for `capacity` bytes in all, keeping the content; throws
  // std::bad_alloc when the system has no memory for it. The room past the
  // size is written through data() and then taken in with resize().
  void reserve(size_t capacity);
  // Sets the size, at most the capacity.
  void resize(size_t size);
  // Frees everything.
  void clear();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
