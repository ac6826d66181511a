#include "run/directory_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/in_child.h"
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

TEST(LockWorkingDirectory, ADirectoryThatCannotBeOpenedIsAnErrorNotAnUnlockedRun) {
  test_support::ScopedTempDir dir(/*enter=*/true);
  // Search and write, no read: a run may work here, but may not open the directory to lock it.
  // As another user, since the superuser would be let in anyway.
  ASSERT_EQ(chmod(".", 0333), 0);
  std::string text;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int status = test_support::inChild([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    Result<Fd> lock = lockWorkingDirectory();
    std::string said = lock ? "locked" : lock.error().text;
    return write(pipeEnds[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0
                                                                                             : 11;
  });
  close(pipeEnds[1]);
  char buffer[256];
  ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
  close(pipeEnds[0]);
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "open .: permission denied");
}

}  // namespace
}  // namespace republish
