#include "platform/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/fd.h"

namespace republish {
namespace {

TEST(WriteAll, ReportsTheFailingWritesErrno) {
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  EXPECT_EQ(writeAll(full.get(), "record\n"), ENOSPC);
}

TEST(WriteAll, EmptyBufferWritesNothing) { EXPECT_EQ(writeAll(-1, ""), 0); }

}  // namespace
}  // namespace republish
