// A growable byte buffer in anonymous memory, for the large, short-lived arrays of a composed
// document. It grows with mremap, which moves page mappings instead of copying bytes, so a
// growing buffer never holds two copies of itself; and once large it asks for transparent huge
// pages, since faulting fresh memory in 4 KiB pages is a large share of decoding a big list.
#pragma once

#include <cstddef>

namespace republish {

class MappedBuffer {
 public:
  MappedBuffer() = default;
  ~MappedBuffer();
  MappedBuffer(MappedBuffer&& other) noexcept;
  MappedBuffer& operator=(MappedBuffer&& other) noexcept;
  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;

  // Grows the buffer to `size` bytes, keeping its contents; new bytes are zero. Returns false
  // when the system has no memory for it, leaving the buffer as it was.
  bool grow(size_t size);
  // Maps room for `capacity` bytes without using them, so that growing up to it later never
  // moves the buffer. Returns false when the system has no memory for it.
  bool reserve(size_t capacity);
  // Asks for transparent huge pages for the whole mapping (`grow` does once it is large).
  void adviseHugePages();

  char* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  void release();
  // Tells AddressSanitizer, when present, that the bytes past size_ may not be touched.
  void poisonUnused();

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;  // mapped bytes; mapped but unused ones cost no memory
};

}  // namespace republish
