#include "build_log/build_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <vector>

#include "test_support/file_size_limit.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using test_support::readFile;

// 2025-01-15T10:03:07Z, plus a fraction that must never round the seconds up.
constexpr WallTime kInstant{1736935387, 999'999'999};
const TimeZone kUtc;

// A log on one end of a datagram-like socket: every write arrives as one message, so the
// test sees exactly how the records were cut into write requests.
struct MessageLog {
  MessageLog() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    log = BuildLog(Fd(ends[0]), kUtc);
    reader.reset(ends[1]);
  }
  std::vector<std::string> messages() {
    log.close();
    std::vector<std::string> received;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(reader.get(), buffer, sizeof buffer, 0)) > 0) received.emplace_back(buffer, n);
    return received;
  }
  BuildLog log;
  Fd reader;
};

TEST(BuildLog, EachRecordIsOneWriteInItsExactFormat) {
  MessageLog sink;
  logStartTime(sink.log, kInstant);
  logBuildInfo(sink.log, kInstant, "app", "1.10", "linux/amd64,linux/arm64", "reg.example/ns",
               83'456'789'123);
  logErrorInfo(sink.log, kInstant, "Error parsing YAML: yaml: unmarshal errors:\n  line 3: x");
  logCompletion(sink.log, 1'500'000'000, 0, 0);

  std::vector<std::string> records = sink.messages();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0], "Process started at: 2025-01-15T10:03:07Z\n");
  EXPECT_EQ(records[1],
            "2025-01-15T10:03:07Z | Image: app | Tag: 1.10 | Platforms: linux/amd64,linux/arm64"
            " | Pushed to: reg.example/ns/app:1.10 | Duration: 1m23.456789123s\n");
  // A message with line feeds goes in unchanged; only its first line carries the timestamp.
  EXPECT_EQ(records[2],
            "2025-01-15T10:03:07Z | Error parsing YAML: yaml: unmarshal errors:\n  line 3: x\n");
  // The summary is one write too, so that no other run's record can land inside it.
  EXPECT_TRUE(std::regex_match(
      records[3], std::regex("Build completed at: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"
                             "Total images built: 0\n"
                             "Total tags processed: 0\n"
                             "Total execution time: 1.5s\n")))
      << records[3];
}

TEST(BuildLog, ARetryRecordIsOneWriteWithTheDelayAsADurationText) {
  MessageLog sink;
  logRetryInfo(sink.log, kInstant, "app", "1.10", "linux/amd64,linux/arm64", 80'000'000'000,
               "exit status 1");
  logRetryInfo(sink.log, kInstant, "app", "2", "", 500'000'000, "signal: killed");
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{
                "2025-01-15T10:03:07Z | Retrying image app:1.10 for platforms "
                "linux/amd64,linux/arm64 in 1m20s: exit status 1\n",
                "2025-01-15T10:03:07Z | Retrying image app:2 for platforms  in 500ms: signal: "
                "killed\n"}));
}

TEST(BuildLog, ASkipRecordIsOneWriteNamingTheTargetAndThePinnedSource) {
  MessageLog sink;
  const std::string digest = "sha256:" + std::string(64, 'a');
  logSkipInfo(sink.log, kInstant, "app", "1.10", "linux/amd64,linux/arm64", "reg/app:1.10",
              "docker.io/library/app", digest);
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{"2025-01-15T10:03:07Z | Skipped image app:1.10 for platforms "
                                      "linux/amd64,linux/arm64: reg/app:1.10 is up to date with "
                                      "docker.io/library/app:1.10@" +
                                      digest + "\n"}));
}

TEST(BuildLog, ADeferralRecordIsOneWriteNamingTheRegistry) {
  MessageLog sink;
  logDeferInfo(sink.log, kInstant, "app", "1.10", "linux/amd64,linux/arm64", "docker.io");
  EXPECT_EQ(sink.messages(),
            (std::vector<std::string>{"2025-01-15T10:03:07Z | Deferred image app:1.10 for "
                                      "platforms linux/amd64,linux/arm64: pull rate limit reached "
                                      "at docker.io\n"}));
}

TEST(BuildLog, CountsPrintAsSignedDecimals) {
  MessageLog sink;
  logCompletion(sink.log, -1'500'000'000, 12, -3);
  std::vector<std::string> records = sink.messages();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(records[0].find('\n') + 1),
            "Total images built: 12\nTotal tags processed: -3\nTotal execution time: -1.5s\n");
}

TEST(BuildLog, WritesWithoutAnOpenFileAreDropped) {
  BuildLog closed;
  logStartTime(closed, kInstant);
  logCompletion(closed, 0, 0, 0);
  EXPECT_EQ(closed.fd(), -1);
}

TEST(BuildLog, FileNameIsTheLocalDate) {
  EXPECT_EQ(logFileName(kInstant, kUtc), "build_20250115.log");
  EXPECT_EQ(logFileName(WallTime{0, 0}, kUtc), "build_19700101.log");
}

class BuildLogFile : public ::testing::Test {
 protected:
  static constexpr const char* kName = "build_20250115.log";
  test_support::ScopedTempDir dir_{/*enter=*/true};
};

TEST_F(BuildLogFile, AppendsAcrossOpensAndCreatesWithMode0644) {
  mode_t oldMask = umask(0);
  {
    Result<BuildLog> first = BuildLog::open(kInstant, kUtc);
    ASSERT_TRUE(first.ok()) << first.error().text;
    logStartTime(first.value(), kInstant);
  }
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(stat("build_20250115.log", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);

  Result<BuildLog> second = BuildLog::open(kInstant, kUtc);
  ASSERT_TRUE(second.ok());
  logErrorInfo(second.value(), kInstant, "second run");
  EXPECT_EQ(readFile("build_20250115.log"),
            "Process started at: 2025-01-15T10:03:07Z\n2025-01-15T10:03:07Z | second run\n");
}

TEST_F(BuildLogFile, ALogEndingInARecordCutShortGetsALineFeedBeforeTheNextRecord) {
  struct Case {
    const char* before;  // the file as an earlier run left it
    const char* after;   // once this run has written its start line
  } cases[] = {
      {"", "Process started at: 2025-01-15T10:03:07Z\n"},
      {"whole\n", "whole\nProcess started at: 2025-01-15T10:03:07Z\n"},
      {"Process started at: 2025-01-15T1",
       "Process started at: 2025-01-15T1\nProcess started at: 2025-01-15T10:03:07Z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    {
      std::ofstream(kName, std::ios::binary) << c.before;
      Result<BuildLog> log = BuildLog::open(kInstant, kUtc);
      ASSERT_TRUE(log.ok());
      logStartTime(log.value(), kInstant);
    }
    EXPECT_EQ(readFile(kName), c.after);
  }
}

TEST_F(BuildLogFile, ARecordCutShortIsFollowedByALineFeed) {
  Result<BuildLog> opened = BuildLog::open(kInstant, kUtc);
  ASSERT_TRUE(opened.ok());
  BuildLog& log = opened.value();
  logStartTime(log, kInstant);
  const std::string start = readFile(kName);

  // A file-size limit 10 bytes past the start line cuts the next record short and refuses the
  // one after it.
  ASSERT_TRUE(test_support::withFileSizeLimit(start.size() + 10, [&] {
    logErrorInfo(log, kInstant, "cut short");
    logErrorInfo(log, kInstant, "refused");
  }));

  logErrorInfo(log, kInstant, "whole again");
  logErrorInfo(log, kInstant, "and after it");
  EXPECT_EQ(readFile(kName), start +
                                 "2025-01-15\n"
                                 "2025-01-15T10:03:07Z | whole again\n"
                                 "2025-01-15T10:03:07Z | and after it\n");
}

// A socket pair of messages, so that each write to `echo` arrives as one message.
struct MessagePipe {
  MessagePipe() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    echo = Fd(ends[0]);
    reader = Fd(ends[1]);
  }

  // The messages waiting, each whole.
  std::vector<std::string> received() {
    std::vector<std::string> messages;
    char buffer[4096];
    for (ssize_t n; (n = recv(reader.get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      messages.emplace_back(buffer, n);
    return messages;
  }

  Fd echo;
  Fd reader;
};

TEST_F(BuildLogFile, AnEchoGetsEveryRecordInOneWriteWhateverTheFileTook) {
  // Each write arrives as one message.
  MessagePipe pipe;
  ASSERT_TRUE(pipe.echo.valid());
  const std::vector<std::string> kRecords = {"Process started at: 2025-01-15T10:03:07Z\n",
                                             "2025-01-15T10:03:07Z | a failure\n"};

  // A file an earlier run left cut short: the file gets the mending line feed, the echo does not.
  std::ofstream(kName, std::ios::binary) << "fragment";
  Result<BuildLog> opened = BuildLog::open(kInstant, kUtc);
  ASSERT_TRUE(opened.ok());
  opened.value().echoTo(pipe.echo.get());
  logStartTime(opened.value(), kInstant);
  logErrorInfo(opened.value(), kInstant, "a failure");
  EXPECT_EQ(readFile(kName), "fragment\n" + kRecords[0] + kRecords[1]);
  EXPECT_EQ(pipe.received(), kRecords);

  // A file that takes nothing: the echo still shows what the run had to say.
  BuildLog full(Fd(open("/dev/full", O_WRONLY | O_CLOEXEC)), kUtc);
  ASSERT_GE(full.fd(), 0);
  full.echoTo(pipe.echo.get());
  logStartTime(full, kInstant);
  logErrorInfo(full, kInstant, "a failure");
  EXPECT_EQ(pipe.received(), kRecords);
}

TEST_F(BuildLogFile, ErrorRecordsAloneAreEchoedToTheirOwnDescriptorOnceAndTheirMessagesKept) {
  MessagePipe pipe;
  ASSERT_TRUE(pipe.echo.valid());
  Result<BuildLog> opened = BuildLog::open(kInstant, kUtc);
  ASSERT_TRUE(opened.ok());
  BuildLog& log = opened.value();
  log.echoErrorsTo(pipe.echo.get());
  log.keepErrorMessages();
  logStartTime(log, kInstant);
  logRetryInfo(log, kInstant, "app", "1", "p", 1'000'000'000, "exit status 1");
  logErrorInfo(log, kInstant, "first");
  // A deferral is echoed as an error is, and is no error message.
  logDeferInfo(log, kInstant, "app", "2", "p", "ghcr.io");
  EXPECT_EQ(pipe.received(), (std::vector<std::string>{
                            "2025-01-15T10:03:07Z | first\n",
                            "2025-01-15T10:03:07Z | Deferred image app:2 for platforms p: pull "
                            "rate limit reached at ghcr.io\n"}));

  // With every record echoed there already, an error record still arrives once.
  log.echoTo(pipe.echo.get());
  logErrorInfo(log, kInstant, "second");
  logDeferInfo(log, kInstant, "app", "3", "p", "ghcr.io");
  EXPECT_EQ(pipe.received(), (std::vector<std::string>{
                            "2025-01-15T10:03:07Z | second\n",
                            "2025-01-15T10:03:07Z | Deferred image app:3 for platforms p: pull "
                            "rate limit reached at ghcr.io\n"}));
  EXPECT_EQ(log.errorMessages(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(BuildLogFile, DescriptorIsCloseOnExec) {
  Result<BuildLog> log = BuildLog::open(kInstant, kUtc);
  ASSERT_TRUE(log.ok());
  EXPECT_TRUE(fcntl(log.value().fd(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(BuildLogFile, OpeningErrorCarriesTheNameAndReason) {
  ASSERT_EQ(mkdir("build_20250115.log", 0755), 0);
  Result<BuildLog> log = BuildLog::open(kInstant, kUtc);
  ASSERT_FALSE(log.ok());
  EXPECT_EQ(log.error().text, "open build_20250115.log: is a directory");
}

}  // namespace
}  // namespace republish
