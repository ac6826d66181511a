#include "platform/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>

#include "platform/fd.h"
#include "test_support/lagging_pipe.h"

namespace republish {
namespace {

TEST(WriteAll, ReportsTheFailingWritesErrno) {
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  size_t written = 99;
  EXPECT_EQ(writeAll(full.get(), "record\n", &written), ENOSPC);
  EXPECT_EQ(written, 0u);

  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  Fd reader(ends[0]), writer(ends[1]);
  EXPECT_EQ(writeAll(writer.get(), "record\n", &written), 0);
  EXPECT_EQ(written, 7u);
}

TEST(WriteAll, WaitsForAFullPipeThatDoesNotWaitItself) {
  // Many times what the pipe holds, so that the write finds it full again and again.
  std::string bytes;
  for (int i = 0; bytes.size() < (size_t{1} << 20); ++i)
    bytes += "line " + std::to_string(i) + "\n";
  test_support::LaggingPipe pipe;
  ASSERT_GE(pipe.writer(), 0);
  size_t written = 0;
  EXPECT_EQ(writeAll(pipe.writer(), bytes, &written), 0);
  EXPECT_EQ(written, bytes.size());
  const std::string read = pipe.finish();
  EXPECT_EQ(read.size(), bytes.size());
  EXPECT_TRUE(read == bytes);
}

TEST(WriteAll, EmptyBufferWritesNothing) {
  EXPECT_EQ(writeAll(-1, ""), 0);
}

}  // namespace
}  // namespace republish
