#include "process/process_start.h"

#include "process/child_process.h"
#include "test_support/in_child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace republish {
namespace {

using test_support::inChild;

// 0 when `fd` is open on the null device with `mode`; the number of the failed check otherwise.
int onNullDevice(int fd, int mode) {
  struct stat device {
  }, null{};
  if (fstat(fd, &device) != 0) return 1;
  if (stat("/dev/null", &null) != 0 || device.st_rdev != null.st_rdev) return 2;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) != mode) return 3;
  if (fcntl(fd, F_GETFD) & FD_CLOEXEC) return 4;  // the client must inherit it
  return 0;
}

int lowestFreeDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

TEST(PrepareProcess, ClosedStandardDescriptorsGetTheNullDevice) {
  EXPECT_EQ(inChild([] {
              int lowestFree = lowestFreeDescriptor();
              close(STDIN_FILENO);
              close(STDOUT_FILENO);
              close(STDERR_FILENO);
              prepareProcess();
              if (int failed = onNullDevice(STDIN_FILENO, O_RDONLY)) return 10 + failed;
              if (int failed = onNullDevice(STDOUT_FILENO, O_WRONLY)) return 20 + failed;
              if (int failed = onNullDevice(STDERR_FILENO, O_WRONLY)) return 30 + failed;
              // Nothing else was left open.
              return lowestFreeDescriptor() == lowestFree ? 0 : 40;
            }),
            0);
  // Only the closed one is filled; an open one keeps what it leads to.
  EXPECT_EQ(inChild([] {
              int pipeEnds[2];
              if (pipe(pipeEnds) != 0 || dup2(pipeEnds[1], STDOUT_FILENO) < 0) return 1;
              close(pipeEnds[0]);
              close(pipeEnds[1]);
              close(STDERR_FILENO);
              prepareProcess();
              struct stat out {};
              if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) return 2;
              return onNullDevice(STDERR_FILENO, O_WRONLY) == 0 ? 0 : 3;
            }),
            0);
}

TEST(PrepareProcess, SigchldIsResetToItsDefaultAndNothingElseChanges) {
  EXPECT_EQ(inChild([] {
              signal(SIGCHLD, SIG_IGN);
              signal(SIGINT, SIG_IGN);
              signal(SIGHUP, SIG_IGN);
              prepareProcess();
              struct sigaction action {};
              if (sigaction(SIGCHLD, nullptr, &action) != 0 || action.sa_handler != SIG_DFL)
                return 1;
              if (sigaction(SIGINT, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
                return 2;
              if (sigaction(SIGHUP, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
                return 3;
              // A child ends as a zombie again, to be waited for.
              pid_t child = fork();
              if (child == 0) _exit(7);
              int status = 0;
              if (waitpid(child, &status, 0) != child) return 4;
              return WIFEXITED(status) && WEXITSTATUS(status) == 7 ? 0 : 5;
            }),
            0);
}

TEST(PrepareProcess, TheToolIgnoresSigxfszAndClientsGetItAsTheToolFoundIt) {
  struct Case {
    void (*found)(int);  // the disposition the tool is started with
    int expected;        // 0: the client survives the signal; 1: it is ended by it
  } cases[] = {
      {SIG_DFL, 1},  // the usual case: the client meets a file-size limit as without the tool
      {SIG_IGN, 0},  // ignored by the tool's parent: ignored in the client too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inChild([&] {
                signal(SIGXFSZ, c.found);
                prepareProcess();
                struct sigaction action {};
                if (sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN)
                  return 10;
                if (fileSizeSignalWasAtDefault() != (c.found == SIG_DFL)) return 11;
                char* const noEnvironment[] = {nullptr};
                NullInput input;
                Result<pid_t> started = startProcess("/bin/sh", {"docker", "-c", "kill -XFSZ $$"},
                                                     noEnvironment, input);
                if (!started) return 12;
                int status = 0;
                if (waitpid(started.value(), &status, 0) != started.value()) return 13;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
                return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ ? 1 : 14;
              }),
              c.expected)
        << (c.found == SIG_DFL ? "found at its default" : "found ignored");
  }
}

}  // namespace
}  // namespace republish
