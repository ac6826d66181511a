#include "image_list/arena.h"

#include <algorithm>
#include <utility>

namespace republish {
namespace {

// Each new block doubles the last, up to a size where the spare end of a block costs nothing
// worth counting, since untouched pages take no memory.
constexpr size_t kSmallestBlockSize = size_t{64} << 10;
constexpr size_t kLargestBlockSize = size_t{64} << 20;
// A block takes huge pages only when it is large: the block being filled ends in a huge page
// that is partly unused, and below this size that page would be a sizeable share of a list.
constexpr size_t kHugePagesFrom = size_t{8} << 20;

}  // namespace

Arena::Arena(size_t expectedBytes)
    : nextBlockSize_(std::clamp(expectedBytes, kSmallestBlockSize, kLargestBlockSize)) {}

void* Arena::allocate(size_t bytes, size_t alignment) {
  // Every allocation gets a byte of its own, so that no two share an address and none points
  // past the end of its block.
  bytes = std::max<size_t>(bytes, 1);
  if (!blocks_.empty()) {
    MappedBuffer& block = blocks_.back();
    size_t offset = (block.size() + alignment - 1) & ~(alignment - 1);
    if (offset <= block.capacity() && bytes <= block.capacity() - offset) {
      block.grow(offset + bytes);  // within the mapping: never moves, never fails
      return block.data() + offset;
    }
  }
  // Blocks start page-aligned, which satisfies any alignment asked for.
  size_t blockSize = std::max(bytes, nextBlockSize_);
  nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockSize);
  MappedBuffer block;
  if (!block.reserve(blockSize) || !block.grow(bytes)) return nullptr;
  if (block.capacity() >= kHugePagesFrom) block.adviseHugePages();
  blocks_.push_back(std::move(block));
  return blocks_.back().data();
}

bool Arena::owns(const void* p) const {
  auto* address = static_cast<const char*>(p);
  return std::any_of(blocks_.begin(), blocks_.end(), [address](const MappedBuffer& block) {
    return address >= block.data() && address < block.data() + block.capacity();
  });
}

}  // namespace republish
