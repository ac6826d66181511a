#include "process/output_capture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "test_support/in_child.h"
#include "test_support/lagging_pipe.h"
#include "test_support/scoped_temp_dir.h"
#include "test_support/scoped_variable.h"

namespace republish {
namespace {

using test_support::inChild;
using test_support::ScopedTempDir;
using test_support::ScopedVariable;

char* const kNoEnvironment[] = {nullptr};

// Runs `script` with /bin/sh writing to `streams`, and waits for it.
void runShell(const std::string& script, ClientStreams streams) {
  NullInput input;
  Result<pid_t> started =
      startProcess("/bin/sh", {"sh", "-c", script}, kNoEnvironment, input, streams);
  ASSERT_TRUE(started.ok()) << started.error().text;
  int status = -1;
  while (waitpid(started.value(), &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// What a destination holds: a memory file, read from its start.
std::string contentOf(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
    bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

size_t entriesIn(const std::string& directory) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
  return count;
}

// Lines to both streams in turn, and where the client's own 1 and 2 lead.
constexpr const char* kChatter =
    "for i in 1 2 3; do echo out $i; echo err $i >&2; done; "
    "readlink /proc/self/fd/1; readlink /proc/self/fd/2 >&2";

class OutputCaptureTest : public ::testing::Test {
 protected:
  ScopedTempDir temporary_;
  ScopedVariable variable_{"TMPDIR", temporary_.path()};
  Fd out_{memfd_create("out", MFD_CLOEXEC)};
  Fd err_{memfd_create("err", MFD_CLOEXEC)};
};

TEST_F(OutputCaptureTest, EachStreamIsHeldBackInAnUnlinkedFileAndCopiedWholeToItsOwn) {
  OutputCapture capture = OutputCapture::collect({out_.get(), err_.get()});
  ClientStreams streams = capture.clientStreams();
  EXPECT_NE(streams.out, out_.get());
  EXPECT_NE(streams.err, err_.get());
  EXPECT_NE(streams.out, streams.err);
  runShell(kChatter, streams);

  // Nothing has come through yet, and nothing has a name in the directory.
  EXPECT_EQ(contentOf(out_.get()), "");
  EXPECT_EQ(contentOf(err_.get()), "");
  EXPECT_EQ(entriesIn(temporary_.path()), 0u);

  // How each stream begins can be read before it is copied, and changes nothing of the copy.
  std::vector<std::string> heads = capture.heads(11);
  EXPECT_EQ(heads, (std::vector<std::string>{"out 1\nout 2", "err 1\nerr 2"}));

  EXPECT_EQ(capture.copyOut(), 0);
  std::string out = contentOf(out_.get()), err = contentOf(err_.get());
  // The client wrote into files in TMPDIR that no longer had a name.
  EXPECT_TRUE(out.starts_with("out 1\nout 2\nout 3\n" + temporary_.path() + "/")) << out;
  EXPECT_TRUE(out.ends_with(" (deleted)\n")) << out;
  EXPECT_TRUE(err.starts_with("err 1\nerr 2\nerr 3\n" + temporary_.path() + "/")) << err;
  EXPECT_TRUE(err.ends_with(" (deleted)\n")) << err;
}

TEST_F(OutputCaptureTest, StreamsThatAreOneFileShareOneCollectedFileAndKeepTheirOrder) {
  OutputCapture capture = OutputCapture::collect({out_.get(), out_.get()});
  ClientStreams streams = capture.clientStreams();
  EXPECT_EQ(streams.out, streams.err);
  EXPECT_NE(streams.out, out_.get());
  runShell("for i in 1 2 3; do echo out $i; echo err $i >&2; done", streams);
  EXPECT_EQ(contentOf(out_.get()), "");
  EXPECT_EQ(capture.heads(100), std::vector<std::string>{"out 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\n"});
  EXPECT_EQ(capture.copyOut(), 0);
  EXPECT_EQ(contentOf(out_.get()), "out 1\nerr 1\nout 2\nerr 2\nout 3\nerr 3\n");
}

TEST_F(OutputCaptureTest, WithoutAPlaceForTheFilesTheClientWritesStraightThrough) {
  ScopedVariable missing("TMPDIR", temporary_.path() + "/missing");
  EXPECT_EQ(CollectedOutput::create().error().text,
            "open " + temporary_.path() + "/missing: no such file or directory");

  OutputCapture capture = OutputCapture::collect({out_.get(), err_.get()});
  ClientStreams streams = capture.clientStreams();
  EXPECT_EQ(streams.out, out_.get());
  EXPECT_EQ(streams.err, err_.get());
  runShell("echo out; echo err >&2", streams);
  EXPECT_EQ(contentOf(out_.get()), "out\n");
  EXPECT_EQ(capture.copyOut(), 0);
  EXPECT_EQ(contentOf(out_.get()), "out\n");
  EXPECT_EQ(contentOf(err_.get()), "err\n");

  // Nothing collected and nothing to copy.
  OutputCapture none;
  EXPECT_EQ(none.clientStreams().out, STDOUT_FILENO);
  EXPECT_EQ(none.clientStreams().err, STDERR_FILENO);
  EXPECT_EQ(none.copyOut(), 0);
  EXPECT_EQ(none.heads(100), std::vector<std::string>{});
}

TEST_F(OutputCaptureTest, CollectedOutputIsReadBackOrCopiedToAnyKindOfDestination) {
  Result<CollectedOutput> made = CollectedOutput::create();
  ASSERT_TRUE(made.ok()) << made.error().text;
  const CollectedOutput& collected = made.value();
  // More than one buffer's worth, so that every copy takes several rounds.
  runShell("i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done",
           {collected.fd(), STDERR_FILENO});
  Result<std::string> text = collected.text();
  ASSERT_TRUE(text.ok()) << text.error().text;
  EXPECT_TRUE(text.value().starts_with("line 0\nline 1\n"));
  EXPECT_TRUE(text.value().ends_with("line 19999\n"));
  ASSERT_GT(text.value().size(), 200000u);

  // A memory file; a file opened for appending, which sendfile refuses; twice, since a copy
  // starts from the first byte whatever came before.
  // Compared whole but not printed whole: a failure would print every line.
  auto same = [](const std::string& seen, const std::string& expected) {
    return seen.size() == expected.size() && seen == expected;
  };
  EXPECT_EQ(collected.copyTo(out_.get()), 0);
  EXPECT_TRUE(same(contentOf(out_.get()), text.value()));
  const std::string appended = temporary_.path() + "/appended";
  Fd append(open(appended.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  ASSERT_TRUE(append.valid());
  ASSERT_EQ(write(append.get(), "before\n", 7), 7);
  EXPECT_EQ(collected.copyTo(append.get()), 0);
  EXPECT_EQ(collected.copyTo(append.get()), 0);
  EXPECT_TRUE(same(contentOf(Fd(open(appended.c_str(), O_RDONLY | O_CLOEXEC)).get()),
                   "before\n" + text.value() + text.value()));
  EXPECT_TRUE(same(collected.text().value(), text.value()));

  // A pipe that does not wait when it is full, read by a reader that falls behind: waited for,
  // nothing lost.
  test_support::LaggingPipe lagging;
  ASSERT_GE(lagging.writer(), 0);
  EXPECT_EQ(collected.copyTo(lagging.writer()), 0);
  EXPECT_TRUE(same(lagging.finish(), text.value()));

  // A pipe nobody reads: an error, not the end of the process (SIGPIPE at its default).
  EXPECT_EQ(inChild([&collected] {
              signal(SIGPIPE, SIG_DFL);
              int ends[2];
              if (pipe2(ends, O_CLOEXEC) != 0) return 10;
              close(ends[0]);
              return collected.copyTo(ends[1]) == EPIPE ? 0 : 11;
            }),
            0);
}

TEST_F(OutputCaptureTest, ALimitedReadGivesOutputUpToTheLimitAndRefusesLongerOutput) {
  constexpr size_t kLimit = 100;
  const std::string line = "sha256:" + std::string(64, 'a') + "\n";
  struct Case {
    const char* what;
    std::string collected;
    bool read;
  } cases[] = {
      {"nothing", "", true},
      {"one line", line, true},
      {"exactly the limit", std::string(kLimit, 'x'), true},
      {"one byte more", std::string(kLimit + 1, 'x'), false},
      {"a megabyte", std::string(1 << 20, 'f'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<CollectedOutput> made = CollectedOutput::create();
    ASSERT_TRUE(made.ok()) << made.error().text;
    const CollectedOutput& collected = made.value();
    ASSERT_EQ(write(collected.fd(), c.collected.data(), c.collected.size()),
              static_cast<ssize_t>(c.collected.size()));
    Result<std::string> text = collected.text(kLimit);
    if (c.read) {
      ASSERT_TRUE(text.ok()) << text.error().text;
      EXPECT_EQ(text.value(), c.collected);
    } else {
      ASSERT_FALSE(text.ok());
      EXPECT_EQ(text.error().text, "read collected output: file too large");
    }
    // How it begins is there whatever its length.
    EXPECT_EQ(collected.head(kLimit), c.collected.substr(0, kLimit));
    // Unlimited, it is all there, however often it is read.
    EXPECT_EQ(collected.text().value().size(), c.collected.size());
  }
}

}  // namespace
}  // namespace republish
