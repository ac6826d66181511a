#include "platform/broken_pipe_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd.h"
#include "platform/write_all.h"
#include "test_support/in_child.h"

namespace republish {
namespace {

using test_support::inChild;

// In a child with SIGPIPE at its default, as the tool has it: without the guard the write below
// would end the child by the signal, which inChild reports as -1.
TEST(BrokenPipeGuard, AWriteToAPipeWithoutReaderFailsAndTheSignalIsDiscarded) {
  EXPECT_EQ(inChild([] {
              signal(SIGPIPE, SIG_DFL);
              int ends[2];
              if (pipe2(ends, O_CLOEXEC) != 0) return 10;
              Fd writer(ends[1]);
              ::close(ends[0]);
              int error;
              {
                BrokenPipeGuard guard;
                error = writeAll(writer.get(), "record\n");
              }
              // The mask is back as it was, and nothing is pending to be delivered later.
              sigset_t mask, pending;
              sigprocmask(SIG_SETMASK, nullptr, &mask);
              sigpending(&pending);
              if (sigismember(&mask, SIGPIPE) || sigismember(&pending, SIGPIPE)) return 11;
              return error == EPIPE ? 0 : 12;
            }),
            0);
}

TEST(BrokenPipeGuard, LeavesASignalPendingBeforeItAndABlockedMaskAsTheyWere) {
  EXPECT_EQ(inChild([] {
              sigset_t brokenPipe;
              sigemptyset(&brokenPipe);
              sigaddset(&brokenPipe, SIGPIPE);
              sigprocmask(SIG_BLOCK, &brokenPipe, nullptr);
              raise(SIGPIPE);
              { BrokenPipeGuard guard; }
              sigset_t mask, pending;
              sigprocmask(SIG_SETMASK, nullptr, &mask);
              sigpending(&pending);
              if (!sigismember(&mask, SIGPIPE)) return 10;
              return sigismember(&pending, SIGPIPE) ? 0 : 11;
            }),
            0);
}

TEST(ReaderHasGone, OnlyForAPipeWithoutReader) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  Fd reader(ends[0]), writer(ends[1]);
  EXPECT_FALSE(readerHasGone(writer.get()));
  // Full, its reader merely slow.
  while (write(writer.get(), "x", 1) == 1) {
  }
  ASSERT_EQ(errno, EAGAIN);
  EXPECT_FALSE(readerHasGone(writer.get()));
  reader.reset();
  EXPECT_TRUE(readerHasGone(writer.get()));

  Fd devNull(open("/dev/null", O_WRONLY | O_CLOEXEC));
  EXPECT_FALSE(readerHasGone(devNull.get()));
  EXPECT_FALSE(readerHasGone(-1));
}

}  // namespace
}  // namespace republish
