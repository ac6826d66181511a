#include "run/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

TEST(LockWorkingDirectory, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  test_support::ScopedTempDir dir(/*enter=*/true);
  Result<Fd> first = lockWorkingDirectory();
  ASSERT_TRUE(first.ok()) << first.error().text;
  ASSERT_TRUE(first.value().valid());
  EXPECT_TRUE(fcntl(first.value().get(), F_GETFD) & FD_CLOEXEC);

  // flock locks belong to the open file, so a second opening conflicts even in this process.
  Result<Fd> second = lockWorkingDirectory();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text, "another run is in progress here");

  first.value().reset();
  Result<Fd> third = lockWorkingDirectory();
  ASSERT_TRUE(third.ok()) << third.error().text;
  EXPECT_TRUE(third.value().valid());
}

}  // namespace
}  // namespace republish
