#include "image_list/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image_list/arena_allocator.h"

namespace republish {
namespace {

using Strings = std::vector<std::string, ArenaAllocator<std::string>>;

// Holds one owner of a new arena for the length of a test.
struct OwnedArena {
  ArenaAllocator<std::string> allocator{Arena::create()};
  Arena& arena() const { return *allocator.arena(); }
};

TEST(ArenaTest, HandsOutAlignedDisjointMemoryAcrossBlocks) {
  OwnedArena owned;
  struct Allocation {
    char* data;
    size_t bytes;
  };
  std::vector<Allocation> allocations;
  // Odd sizes and alignments and a zero-byte request until several blocks have filled, with one
  // request larger than any block on the way.
  const size_t sizes[] = {1, 0, 24, 4095, 13, 8, 100'000, 3};
  const size_t alignments[] = {1, 8, 16, 4096, 2};
  for (size_t i = 0; i < 300; ++i) {
    size_t bytes = i == 150 ? size_t{65} << 20 : sizes[i % std::size(sizes)];
    size_t alignment = alignments[i % std::size(alignments)];
    auto* data = static_cast<char*>(owned.arena().allocate(bytes, alignment));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignment, 0u) << i;
    EXPECT_TRUE(owned.arena().owns(data));
    // Each allocation is filled with its own number; any overlap shows up below.
    std::memset(data, static_cast<int>(i), bytes);
    allocations.push_back({data, bytes});
  }
  for (size_t i = 0; i < allocations.size(); ++i) {
    const Allocation& a = allocations[i];
    if (a.bytes == 0) continue;
    EXPECT_EQ(a.data[0], static_cast<char>(i)) << i;
    EXPECT_EQ(a.data[a.bytes - 1], static_cast<char>(i)) << i;
  }
  for (size_t i = 1; i < allocations.size(); ++i) {
    EXPECT_NE(allocations[i].data, allocations[i - 1].data) << "a zero-byte request shares";
  }

  std::string onTheHeap = std::string(100, 'x');
  int onTheStack = 0;
  EXPECT_FALSE(owned.arena().owns(onTheHeap.data()));
  EXPECT_FALSE(owned.arena().owns(&onTheStack));
}

TEST(ArenaTest, RefusesWhatCannotBeMapped) {
  OwnedArena owned;
  EXPECT_EQ(owned.arena().allocate(size_t{1} << 56, 8), nullptr);
  EXPECT_NE(owned.arena().allocate(8, 8), nullptr);
  Strings list(owned.allocator);
  EXPECT_THROW(list.reserve(list.max_size()), std::bad_alloc);
}

// The arena must live exactly as long as the last list holding its memory: too short and a list
// reads freed pages, too long and it leaks. The sanitizer builds check both.
TEST(ArenaAllocatorTest, ListsKeepTheirArenaWhereverTheyGo) {
  Strings survivor;
  {
    OwnedArena owned;
    Strings list(owned.allocator);
    list.assign({"linux/amd64", "linux/arm64", std::string(40, 'p')});
    ASSERT_TRUE(owned.arena().owns(list.data()));
    survivor = std::move(list);  // takes the arena with the contents
    EXPECT_EQ(survivor.get_allocator(), owned.allocator);
  }
  EXPECT_EQ(survivor, (Strings{"linux/amd64", "linux/arm64", std::string(40, 'p')}));

  Strings heap{"linux/s390x"};
  std::swap(heap, survivor);
  EXPECT_EQ(heap.size(), 3u);
  EXPECT_EQ(survivor, Strings{"linux/s390x"});
  EXPECT_EQ(survivor.get_allocator(), ArenaAllocator<std::string>());
}

TEST(ArenaAllocatorTest, CopiesAreOnTheHeap) {
  OwnedArena owned;
  Strings list(owned.allocator);
  list.assign({"a", "b"});
  Strings copy = list;
  Strings assigned;
  assigned = list;
  for (const Strings* duplicate : {&copy, &assigned}) {
    EXPECT_EQ(*duplicate, list);
    EXPECT_EQ(duplicate->get_allocator(), ArenaAllocator<std::string>());
    EXPECT_FALSE(owned.arena().owns(duplicate->data()));
  }
}

// Once sealed, growth goes to the heap and the arena's blocks are never given to free().
TEST(ArenaAllocatorTest, SealedArenaListsGrowOnTheHeap) {
  OwnedArena owned;
  Strings list(owned.allocator);
  list.reserve(2);
  list.assign({"a", "b"});
  ASSERT_TRUE(owned.arena().owns(list.data()));
  owned.arena().seal();
  list.push_back("c");
  EXPECT_FALSE(owned.arena().owns(list.data()));
  EXPECT_EQ(list, (Strings{"a", "b", "c"}));
  list.shrink_to_fit();
  list.clear();
  list.shrink_to_fit();
}

}  // namespace
}  // namespace republish
