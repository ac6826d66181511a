#include "image_list/mapped_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

#include "image_list/address_sanitizer.h"
#ifdef REPUBLISH_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace republish {
namespace {

constexpr size_t kPageSize = 4096;
constexpr size_t kFirstCapacity = size_t{64} << 10;
// Below this a huge page would mostly hold zeros: a small list stays in small pages.
constexpr size_t kHugePagesFrom = size_t{2} << 20;

// Marks [begin, begin + bytes) as addressable again before the pages go back to the system,
// where a later mapping may reuse the addresses.
void unpoison([[maybe_unused]] char* begin, [[maybe_unused]] size_t bytes) {
#ifdef REPUBLISH_ASAN
  if (begin != nullptr) __asan_unpoison_memory_region(begin, bytes);
#endif
}

}  // namespace

MappedBuffer::~MappedBuffer() {
  release();
}

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void MappedBuffer::release() {
  if (data_ == nullptr) return;
  unpoison(data_, capacity_);
  munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool MappedBuffer::grow(size_t size) {
  if (size <= size_) return true;
  if (size > capacity_) {
    if (!reserve(std::max({size, capacity_ * 2, kFirstCapacity}))) return false;
    if (capacity_ >= kHugePagesFrom) adviseHugePages();
  }
  unpoison(data_ + size_, size - size_);
  size_ = size;
  return true;
}

bool MappedBuffer::reserve(size_t capacity) {
  if (capacity <= capacity_) return true;
  size_t wanted = (capacity + kPageSize - 1) / kPageSize * kPageSize;
  if (wanted < capacity) return false;  // the rounding overflowed
  void* grown = nullptr;
  if (data_ == nullptr) {
    grown = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  } else {
    unpoison(data_, capacity_);
    grown = mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  }
  if (grown == MAP_FAILED) {
    poisonUnused();
    return false;
  }
  data_ = static_cast<char*>(grown);
  capacity_ = wanted;
  poisonUnused();
  return true;
}

void MappedBuffer::adviseHugePages() {
  // Only a hint: without transparent huge pages the memory simply stays in small pages.
  if (data_ != nullptr) madvise(data_, capacity_, MADV_HUGEPAGE);
}

void MappedBuffer::poisonUnused() {
#ifdef REPUBLISH_ASAN
  if (data_ != nullptr) __asan_poison_memory_region(data_ + size_, capacity_ - size_);
#endif
}

}  // namespace republish
