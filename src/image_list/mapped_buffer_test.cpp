#include "image_list/mapped_buffer.h"

#include "image_list/address_sanitizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace republish {
namespace {

TEST(MappedBufferTest, GrowsKeepingItsContents) {
  MappedBuffer buffer;
  EXPECT_EQ(buffer.size(), 0u);
  ASSERT_TRUE(buffer.grow(5));
  std::memcpy(buffer.data(), "hello", 5);
  // Far past the first mapping, and past the size where huge pages are asked for.
  ASSERT_TRUE(buffer.grow(size_t{8} << 20));
  EXPECT_EQ(std::string(buffer.data(), 5), "hello");
  EXPECT_EQ(buffer.data()[(size_t{8} << 20) - 1], 0);
  EXPECT_TRUE(buffer.grow(3));  // never shrinks
  EXPECT_EQ(buffer.size(), size_t{8} << 20);

  MappedBuffer moved = std::move(buffer);
  EXPECT_EQ(std::string(moved.data(), 5), "hello");
  EXPECT_EQ(buffer.data(), nullptr);
}

TEST(MappedBufferTest, RefusesWhatCannotBeMapped) {
  MappedBuffer buffer;
  ASSERT_TRUE(buffer.grow(10));
  EXPECT_FALSE(buffer.grow(SIZE_MAX - 10));    // no page count fits
  EXPECT_FALSE(buffer.grow(size_t{1} << 56));  // more than any address space
  EXPECT_EQ(buffer.size(), 10u);
  EXPECT_TRUE(buffer.grow(20));
}

#ifdef REPUBLISH_ASAN
// The unused end of the mapping is poisoned, so reading past the size is caught like reading
// past a heap block.
TEST(MappedBufferDeathTest, ReadingPastTheSizeIsCaught) {
  MappedBuffer buffer;
  ASSERT_TRUE(buffer.grow(100));
  volatile char* data = buffer.data();
  EXPECT_DEATH(data[100], "use-after-poison");
}
#endif

}  // namespace
}  // namespace republish
