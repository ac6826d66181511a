#include "process/running_clients.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "platform/clock.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;
using test_support::ScopedTempDir;

char* const kNoEnvironment[] = {nullptr};

// A start time of its own for every token, to see that each comes back with its client.
ClockReading startedAt(size_t token) {
  ClockReading reading;
  reading.wall.seconds = 1'700'000'000 + static_cast<int64_t>(token);
  reading.monotonicNanoseconds = static_cast<int64_t>(token) * 1000;
  return reading;
}

class RunningClientsTest : public ::testing::Test {
 protected:
  pid_t startShell(const std::string& script, size_t token = 0, CollectedStreams collected = {}) {
    Result<pid_t> started = clients_.start("/bin/sh", {"docker", "-c", script}, kNoEnvironment,
                                           input_, token, startedAt(token), std::move(collected));
    EXPECT_TRUE(started.ok()) << started.error().text;
    return started ? started.value() : -1;
  }

  ScopedTempDir dir_{/*enter=*/true};
  NullInput input_;
  RunningClients clients_;
};

// A client that runs until the file `go` exists, then ends as `then` says.
std::string blockedUntilGo(const std::string& then) {
  return "while [ ! -e go ]; do sleep 0.01; done; " + then;
}

TEST_F(RunningClientsTest, WhicheverEndsFirstIsCollectedFirstWithItsTokenAndHowItEnded) {
  pid_t blocked = startShell(blockedUntilGo("exit 3"), 1);
  pid_t quick = startShell("exit 0", 2);
  pid_t killed = startShell("kill -KILL $$", 3);
  EXPECT_EQ(clients_.size(), 3u);

  // Neither of the two quick ones waits for the blocked one that started before them.
  std::optional<RunningClients::Ended> first = clients_.waitForNext(std::nullopt);
  std::optional<RunningClients::Ended> second = clients_.waitForNext(std::nullopt);
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->pid, second->pid);
  for (const RunningClients::Ended* ended : {&*first, &*second}) {
    EXPECT_EQ(ended->start.wall.seconds, startedAt(ended->token).wall.seconds);
    EXPECT_EQ(ended->start.monotonicNanoseconds, startedAt(ended->token).monotonicNanoseconds);
    if (ended->pid == quick) {
      EXPECT_EQ(ended->token, 2u);
      EXPECT_TRUE(ended->status.ok());
    } else {
      EXPECT_EQ(ended->pid, killed);
      EXPECT_EQ(ended->token, 3u);
      ASSERT_FALSE(ended->status.ok());
      EXPECT_EQ(ended->status.error().text, "signal: killed");
    }
  }

  std::ofstream("go").close();
  std::optional<RunningClients::Ended> last = clients_.waitForNext(std::nullopt);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pid, blocked);
  EXPECT_EQ(last->token, 1u);
  ASSERT_FALSE(last->status.ok());
  EXPECT_EQ(last->status.error().text, "exit status 3");
  EXPECT_TRUE(clients_.empty());
  EXPECT_FALSE(clients_.waitForNext(std::nullopt));
}

// Each client's output comes back with its own end, whatever the order they end in: the first to
// start, whose output is shown (-O), ends last, and nothing of it is shown before then.
TEST_F(RunningClientsTest, WhatIsCollectedOfAClientComesBackWithItsEnd) {
  Fd shownOut(open("shown-out", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  Fd shownErr(open("shown-err", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  CollectedStreams shown;
  shown.shown = OutputCapture::collect({shownOut.get(), shownErr.get()});
  startShell(blockedUntilGo("echo out 1; echo err 1 >&2"), 1, std::move(shown));
  for (size_t token : {2, 3}) {
    CollectedStreams kept;
    kept.out = std::move(CollectedOutput::create()).value();
    startShell("echo out " + std::to_string(token), token, std::move(kept));
  }

  for (int i = 0; i < 2; ++i) {
    std::optional<RunningClients::Ended> ended = clients_.waitForNext(std::nullopt);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->collected.out);
    EXPECT_EQ(ended->collected.out->text().value(), "out " + std::to_string(ended->token) + "\n");
  }
  EXPECT_EQ(readFile("shown-out"), "");

  std::ofstream("go").close();
  std::optional<RunningClients::Ended> last = clients_.waitForNext(std::nullopt);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->token, 1u);
  EXPECT_FALSE(last->collected.out);
  EXPECT_EQ(last->collected.shown.copyOut(), 0);
  EXPECT_EQ(readFile("shown-out"), "out 1\n");
  EXPECT_EQ(readFile("shown-err"), "err 1\n");
}

TEST_F(RunningClientsTest, ADeadlineEndsTheWaitWhenNoClientEndsBeforeIt) {
  constexpr int64_t kWait = 50'000'000;
  // Nothing running: the wait is a plain sleep until the deadline.
  int64_t deadline = readClock().monotonicNanoseconds + kWait;
  EXPECT_FALSE(clients_.waitForNext(deadline));
  EXPECT_GE(readClock().monotonicNanoseconds, deadline);

  pid_t blocked = startShell(blockedUntilGo("exit 0"));
  deadline = readClock().monotonicNanoseconds + kWait;
  EXPECT_FALSE(clients_.waitForNext(deadline));
  EXPECT_GE(readClock().monotonicNanoseconds, deadline);
  EXPECT_EQ(clients_.size(), 1u);
  std::ofstream("go").close();
  // A deadline far off does not hold back a client that ends before it.
  std::optional<RunningClients::Ended> ended =
      clients_.waitForNext(readClock().monotonicNanoseconds + 3600'000'000'000);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->pid, blocked);
  EXPECT_TRUE(ended->status.ok());
}

TEST_F(RunningClientsTest, AClientThatCannotStartIsNotKept) {
  Result<pid_t> started =
      clients_.start(dir_.path() + "/missing", {"docker"}, kNoEnvironment, input_, 0, {});
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text,
            "fork/exec " + dir_.path() + "/missing: no such file or directory");
  EXPECT_TRUE(clients_.empty());
}

// With SIGCHLD ignored the kernel collects ended children itself: the wait must say so for each
// client, not block for ever.
TEST_F(RunningClientsTest, ClientsCollectedBySomeoneElseEndWithTheWaitError) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);
  startShell("exit 0", 1);
  startShell("exit 1", 2);
  for (size_t token : {1, 2}) {
    std::optional<RunningClients::Ended> ended = clients_.waitForNext(std::nullopt);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->token, token);  // in the order they started, each with its own token
    ASSERT_FALSE(ended->status.ok());
    EXPECT_EQ(ended->status.error().text, "wait: no child processes");
  }
  EXPECT_TRUE(clients_.empty());
  sigaction(SIGCHLD, &saved, nullptr);
}

}  // namespace
}  // namespace republish
