#include "platform/open_for_writing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::ScopedTempDir;

constexpr int kAppend = O_APPEND | O_CREAT;

std::string outcome(const Result<Fd>& opened) {
  if (!opened) return opened.error().text;
  int status = fcntl(opened.value().get(), F_GETFL);
  int descriptorFlags = fcntl(opened.value().get(), F_GETFD);
  if ((status & O_NONBLOCK) != 0) return "opened non-blocking";
  if ((descriptorFlags & FD_CLOEXEC) == 0) return "opened without close-on-exec";
  return "opened";
}

TEST(OpenForWriting, PipesAndSocketsAreRefusedWithoutWaiting) {
  ScopedTempDir dir(/*enter=*/true);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  // A FIFO with no reader: a blocking open would wait here for ever.
  EXPECT_EQ(outcome(openForWriting("fifo", kAppend, 0644)), "open fifo: not a regular file");
  // With a reader the open succeeds at once, and is refused all the same.
  Fd reader(open("fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader.valid());
  EXPECT_EQ(outcome(openForWriting("fifo", O_CREAT | O_TRUNC, 0644)),
            "open fifo: not a regular file");

  Fd socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket");
  ASSERT_EQ(bind(socketFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(outcome(openForWriting("socket", kAppend, 0644)), "open socket: not a regular file");
}

TEST(OpenForWriting, FilesAndDevicesOpenAsBefore) {
  ScopedTempDir dir(/*enter=*/true);
  mode_t mask = umask(022);
  EXPECT_EQ(outcome(openForWriting("new.log", kAppend, 0644)), "opened");
  struct stat info {};
  ASSERT_EQ(stat("new.log", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  umask(mask);
  // A full disk is simulated on /dev/full: it must open, so that its writes fail as a full disk.
  EXPECT_EQ(outcome(openForWriting("/dev/full", kAppend, 0644)), "opened");
  EXPECT_EQ(outcome(openForWriting("missing/file", kAppend, 0644)),
            "open missing/file: no such file or directory");
  EXPECT_EQ(outcome(openForWriting(".", kAppend, 0644)), "open .: is a directory");
  EXPECT_EQ(outcome(openForWriting(std::string("a\0b", 3), kAppend, 0644)),
            std::string("open a\0b: invalid argument", 26));
}

}  // namespace
}  // namespace republish
