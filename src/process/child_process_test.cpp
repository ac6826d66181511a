#include "process/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;

char* const kNoEnvironment[] = {nullptr};

// Starts the child and waits for that one child: enough to see what it was given and how its
// status reads. The run itself collects whichever of its clients ends first.
Status runProcess(const std::string& path, const std::vector<std::string>& arguments,
                  char* const* envp, NullInput& input) {
  Result<pid_t> started = startProcess(path, arguments, envp, input);
  if (!started) return started.error();
  int status;
  while (waitpid(started.value(), &status, 0) < 0) {
    if (errno != EINTR) return Error{"wait failed"};
  }
  return processOutcome(status);
}

// Runs `script` with /bin/sh, named "docker" as the run names it.
Status runShell(const std::string& script, char* const* envp = kNoEnvironment) {
  NullInput input;
  return runProcess("/bin/sh", {"docker", "-c", script}, envp, input);
}

TEST(RunProcess, SuccessOnlyForExitStatusZero) {
  EXPECT_TRUE(runShell("exit 0").ok());
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"exit 1", "exit status 1"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
  };
  for (const Case& c : cases) {
    Status ran = runShell(c.script);
    ASSERT_FALSE(ran.ok()) << c.script;
    EXPECT_EQ(ran.error().text, c.text);
  }
}

TEST(RunProcess, TheChildGetsItsArgumentsEnvironmentAndAnEmptyInput) {
  ScopedTempDir dir(/*enter=*/true);
  std::string variable = "GREETING=hello world";
  char* const envp[] = {variable.data(), nullptr};
  Status ran = runShell(
      "printf '%s|%s|%s\\n' \"$0\" \"$GREETING\" \"$(cat)\" > seen; "
      "readlink /proc/self/fd/0 >> seen",
      envp);
  ASSERT_TRUE(ran.ok()) << ran.error().text;
  EXPECT_EQ(readFile("seen"), "docker|hello world|\n/dev/null\n");
}

TEST(RunProcess, StartFailuresNameThePath) {
  ScopedTempDir dir(/*enter=*/true);
  std::ofstream("not-a-program") << "no interpreter line\n";
  ASSERT_EQ(chmod("not-a-program", 0755), 0);
  std::ofstream("no-execute-bit") << "#!/bin/sh\n";
  ASSERT_EQ(chmod("no-execute-bit", 0644), 0);
  std::string here = dir.path();

  struct Case {
    std::string path;
    std::string text;
  } cases[] = {
      {here + "/missing", "fork/exec " + here + "/missing: no such file or directory"},
      {here + "/not-a-program", "fork/exec " + here + "/not-a-program: exec format error"},
      {here + "/no-execute-bit", "fork/exec " + here + "/no-execute-bit: permission denied"},
  };
  for (const Case& c : cases) {
    NullInput input;
    Status ran = runProcess(c.path, {"docker"}, kNoEnvironment, input);
    ASSERT_FALSE(ran.ok()) << c.path;
    EXPECT_EQ(ran.error().text, c.text);
  }
}

TEST(RunProcess, AnArgumentWithANulByteStartsNothing) {
  ScopedTempDir dir(/*enter=*/true);
  NullInput input;
  Status ran = runProcess("/bin/sh", {"docker", "-c", "touch started", std::string("a\0b", 3)},
                          kNoEnvironment, input);
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().text, "fork/exec /bin/sh: invalid argument");
  EXPECT_NE(access("started", F_OK), 0);
}

// A tool started with its standard input closed opens the null device as descriptor 0 itself;
// the child must still find it there, not closed by close-on-exec.
TEST(RunProcess, NullDeviceReachesTheChildWhenItLandsOnDescriptorZero) {
  ScopedTempDir dir(/*enter=*/true);
  int savedInput = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(close(STDIN_FILENO), 0);

  Status ran = runShell("readlink /proc/self/fd/0 > seen");

  ASSERT_EQ(dup2(savedInput, STDIN_FILENO), STDIN_FILENO);
  close(savedInput);
  ASSERT_TRUE(ran.ok()) << ran.error().text;
  EXPECT_EQ(readFile("seen"), "/dev/null\n");
}

// `republish -v 2>&1 | head -3`: once the reader has gone, a client writing there would die of
// SIGPIPE (or fail its writes) and fail its build; it writes to the null device instead.
TEST(RunProcess, AStreamWhosePipeReaderHasGoneBecomesTheNullDevice) {
  for (bool readerGone : {false, true}) {
    SCOPED_TRACE(readerGone);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    Fd reader(ends[0]), writer(ends[1]);
    if (readerGone) reader.reset();
    Fd seen(memfd_create("seen", MFD_CLOEXEC));
    ASSERT_TRUE(seen.valid());
    NullInput input;
    Result<pid_t> started = startProcess(
        "/bin/sh", {"docker", "-c", "exec 3>&1; echo line && readlink /proc/self/fd/3 >&2"},
        kNoEnvironment, input, {writer.get(), seen.get()});
    ASSERT_TRUE(started.ok()) << started.error().text;
    int status = -1;
    while (waitpid(started.value(), &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(processOutcome(status).ok()) << processOutcome(status).error().text;
    char link[64] = "";
    ASSERT_GT(pread(seen.get(), link, sizeof link - 1, 0), 0);
    if (readerGone) {
      EXPECT_STREQ(link, "/dev/null\n");
    } else {
      EXPECT_TRUE(std::string(link).starts_with("pipe:")) << link;
      char line[16] = "";
      EXPECT_EQ(read(reader.get(), line, sizeof line), 5);
      EXPECT_STREQ(line, "line\n");
    }
  }
}

TEST(RunProcess, TheNullDeviceIsOpenedOnceAndClosedWithItsOwner) {
  auto openDescriptors = [] {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) >= 0;
    return count;
  };
  int before = openDescriptors();
  {
    NullInput input;
    // Refused before anything is opened.
    EXPECT_FALSE(
        runProcess("/bin/sh", {"docker", std::string("\0", 1)}, kNoEnvironment, input).ok());
    EXPECT_EQ(openDescriptors(), before);
    for (const char* script : {"exit 0", "exit 3", "exit 0"}) {
      (void)runProcess("/bin/sh", {"docker", "-c", script}, kNoEnvironment, input);
      EXPECT_EQ(openDescriptors(), before + 1) << script;
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace republish
