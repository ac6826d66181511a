// The allocator of a decoded image list's lists: from the decoder's arena while the decoder
// fills them, from the heap otherwise. Each allocator co-owns its arena, so the arena lives as
// long as any list that may hold its memory, wherever that list is moved.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "image_list/arena.h"

namespace republish {

template <typename T>
class ArenaAllocator {
 public:
  using value_type = T;
  // A list that takes over another's contents takes over their arena with them; one that copies
  // them keeps its own memory, so a copy never holds a whole arena alive.
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  ArenaAllocator() noexcept = default;  // the heap
  explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {
    if (arena_ != nullptr) arena_->retain();
  }
  ArenaAllocator(const ArenaAllocator& other) noexcept : ArenaAllocator(other.arena_) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) noexcept  // NOLINT: rebinding is implicit
      : ArenaAllocator(other.arena()) {}
  ArenaAllocator& operator=(ArenaAllocator other) noexcept {
    std::swap(arena_, other.arena_);
    return *this;
  }
  ~ArenaAllocator() {
    if (arena_ != nullptr) arena_->release();
  }

  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    if (arena_ == nullptr || arena_->sealed()) return std::allocator<T>().allocate(n);
    void* memory = arena_->allocate(n * sizeof(T), alignof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void deallocate(T* p, size_t n) noexcept {
    // Arena memory goes back all at once, with the arena.
    if (arena_ == nullptr || !arena_->owns(p)) std::allocator<T>().deallocate(p, n);
  }

  // A copy of a list owns its memory on the heap, like the copy of any other value.
  ArenaAllocator select_on_container_copy_construction() const { return {}; }

  Arena* arena() const { return arena_; }

 private:
  Arena* arena_ = nullptr;
};

template <typename T, typename U>
bool operator==(const ArenaAllocator<T>& a, const ArenaAllocator<U>& b) noexcept {
  return a.arena() == b.arena();
}

}  // namespace republish
