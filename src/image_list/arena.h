// Memory for the lists of one decoded image list. A big list holds hundreds of thousands of small
// arrays (the tags of each image, the platforms of each tag); taken one by one from the heap, each
// lands in fresh 4 KiB pages whose faults cost more than decoding the bytes. An arena hands them
// out back to back from a few mappings, asked for huge pages once they are large, and frees
// nothing until the last list that uses it is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "image_list/mapped_buffer.h"

namespace republish {

class Arena {
 public:
  // A new arena with no owners: the first `retain` makes it live, and the `release` that drops
  // the last owner deletes it. `expectedBytes` sizes the first block, so that a list whose size
  // is known roughly fills one block.
  static Arena* create(size_t expectedBytes = 0) { return new Arena(expectedBytes); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void retain() noexcept { owners_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (owners_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // `bytes` aligned to `alignment` (a power of two, at most a page), or nullptr when the system
  // has no memory for it. Not to be called once sealed, nor from two threads at once.
  void* allocate(size_t bytes, size_t alignment);

  // Ends the filling: from now on the arena is only read, so lists that share it can live in
  // different threads, and whatever they allocate next comes from the heap.
  void seal() { sealed_ = true; }
  bool sealed() const { return sealed_; }

  // Whether `p` points into memory this arena handed out.
  bool owns(const void* p) const;

 private:
  explicit Arena(size_t expectedBytes);
  ~Arena() = default;

  std::atomic<size_t> owners_{0};
  bool sealed_ = false;
  std::vector<MappedBuffer> blocks_;  // the last one is being filled
  size_t nextBlockSize_;
};

}  // namespace republish
