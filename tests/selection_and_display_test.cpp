// Operands that select entries of the list, and what a run shows on the terminal with -O and -v:
// the built republish against the recording stand-in, in a temporary working directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "log_text.h"
#include "platform/fd.h"
#include "test_support/files.h"
#include "test_support/lagging_pipe.h"
#include "tool_harness.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::exists;
using test_support::lines;
using test_support::masked;
using test_support::ProgramOutcome;
using test_support::readFile;
using test_support::summary;
using test_support::Workspace;
using test_support::writeFile;
using Lines = std::vector<std::string>;

constexpr const char* kList = R"(target: reg
images:
  - name: app
    tags:
      - tag: "1"
      - tag: "2"
      - tag: exit-3
  - name: tools
    tags:
      - tag: a
      - tag: b
  - name: other
    tags:
      - tag: x
)";

std::string built(const std::string& name, const std::string& tag) {
  return "<T> | Image: " + name + " | Tag: " + tag + " | Platforms:  | Pushed to: reg/" + name +
         ":" + tag + " | Duration: <D>";
}

// The published reference of every call the stand-in recorded, by call number.
Lines references(const Workspace& workspace) {
  Lines result;
  for (int call = 1; call <= workspace.calls(); ++call)
    result.push_back(workspace.recordList(call, "argv").at(7));
  return result;
}

// The published reference of every build in a dry run's script, in the script's order.
Lines scriptReferences(const std::string& script) {
  static const std::regex kBuild("\n  \"\\$docker\" buildx build .* -t (\\S+) -f ");
  Lines result;
  for (std::sregex_iterator it(script.begin(), script.end(), kBuild), end; it != end; ++it)
    result.push_back((*it)[1]);
  return result;
}

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Selection, OperandsBuildTheirEntriesInListOrderWithAnyNumberOfJobs) {
  // Given out of list order: a tag of one image, then every tag of another.
  const Lines kOperands = {"tools:b", "app"};
  const Lines kReferences = {"reg/app:1", "reg/app:2", "reg/app:exit-3", "reg/tools:b"};
  const Lines kRecords = {built("app", "1"), built("app", "2"),
                          "<T> | Error building image app:exit-3 for platforms : exit status 3",
                          built("tools", "b")};
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), kList);
    Lines arguments = {"-j", jobs};
    arguments.insert(arguments.end(), kOperands.begin(), kOperands.end());
    ProgramOutcome outcome = workspace.run(arguments);
    EXPECT_EQ(outcome.exitStatus(), 1);

    // The summary counts the selected entries alone.
    Lines log = lines(workspace.log());
    ASSERT_EQ(log.size(), 9u) << workspace.log();
    EXPECT_EQ(log.front(), "Process started at: <T>");
    EXPECT_EQ(Lines(log.end() - 4, log.end()), lines(summary(2, 4)));
    Lines records(log.begin() + 1, log.end() - 4);
    if (std::string(jobs) == "1") {
      EXPECT_EQ(records, kRecords);
      EXPECT_EQ(references(workspace), kReferences);
    } else {
      EXPECT_EQ(sorted(records), sorted(kRecords));
      EXPECT_EQ(sorted(references(workspace)), kReferences);
    }
    EXPECT_EQ(readFile(workspace.path("Dockerfile.app:exit-3")), "FROM app:exit-3\n");
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));

    // A dry run with the same operands prints the same builds, in list order.
    arguments.insert(arguments.begin(), "--dry-run");
    ProgramOutcome dry = workspace.run(arguments);
    EXPECT_EQ(dry.exitStatus(), 0) << dry.err;
    EXPECT_EQ(scriptReferences(dry.out), kReferences) << dry.out;
    EXPECT_EQ(dry.out.find("other"), std::string::npos) << dry.out;
  }
}

TEST(Selection, AnOperandThatSelectsNothingEndsTheRunBeforeAnyBuild) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"), kList);
  const std::string kNoMatch = "Error selecting images: no entry of images.yaml matches ";
  // One message per operand that selects nothing, in their order, with the name meant when one
  // is a typo away; "app" alone would build.
  const std::string kTypo = kNoMatch + "'tols'; did you mean 'tools'?\n";
  const std::string kMessages = kNoMatch + "'app:9'\n" + kNoMatch + "'nope'\n" + kTypo;
  for (const Lines& arguments : {Lines{"app:9", "app", "nope", "tols"},
                                 Lines{"-j", "4", "--retries=2", "app:9", "app", "nope", "tols"}}) {
    ProgramOutcome outcome = workspace.run(arguments);
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(outcome.out + outcome.err, "");
    // The start line and the error records, and no summary.
    EXPECT_EQ(workspace.takeLog(), "Process started at: <T>\n<T> | " + kNoMatch +
                                       "'app:9'\n<T> | " + kNoMatch + "'nope'\n<T> | " + kTypo);
    EXPECT_EQ(workspace.calls(), 0);
    EXPECT_FALSE(exists(workspace.path("Dockerfile.app:1")));
  }

  // A dry run says the same on standard error, and prints no script.
  ProgramOutcome dry = workspace.run({"-n", "app:9", "app", "nope", "tols"});
  EXPECT_EQ(dry.exitStatus(), 1);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(dry.err, kMessages);
  EXPECT_EQ(workspace.logNames(), Lines{});
}

// The lines of one stream of a run with -O, as blocks: the call number of each block, in the
// order the blocks came. A call's lines must stand together and in the order it wrote them:
// "docker <stream> N", then "chatter N <stream> 1" to "chatter N <stream> <rounds>".
std::vector<int> blocksOf(const std::string& text, const std::string& stream, int rounds) {
  std::vector<int> blocks;
  Lines all = lines(text);
  const size_t perCall = static_cast<size_t>(rounds) + 1;
  EXPECT_EQ(all.size() % perCall, 0u) << text;
  for (size_t start = 0; start + perCall <= all.size(); start += perCall) {
    const std::string call = all[start].substr(all[start].rfind(' ') + 1);
    Lines expected = {"docker " + stream + " " + call};
    for (int i = 1; i <= rounds; ++i)
      expected.push_back("chatter " + call + " " + stream + " " + std::to_string(i));
    EXPECT_EQ(Lines(all.begin() + start, all.begin() + start + perCall), expected) << text;
    blocks.push_back(std::stoi(call));
  }
  return blocks;
}

TEST(OutputSync, EachOfFourClientsAtOnceShowsItsLinesTogetherOnEachStream) {
  Workspace workspace;
  ASSERT_EQ(mkdir(workspace.path("tmp").c_str(), 0755), 0);
  workspace.environment.push_back("TMPDIR=" + workspace.path("tmp"));
  // Four clients that get past their gate only together, and then write in turns to both
  // streams: without -O their lines interleave.
  constexpr int kRounds = 20;
  writeFile(workspace.path("images.yaml"), R"(target: reg
images:
  - name: app
    tags:
      - tag: a+gate-4+chatter-20
      - tag: b+gate-4+chatter-20
      - tag: c+gate-4+chatter-20
      - tag: d+gate-4+chatter-20
)");
  ProgramOutcome outcome = workspace.run({"-j", "4", "--output-sync"});
  EXPECT_EQ(outcome.exitStatus(), 0) << workspace.log();
  ASSERT_EQ(workspace.calls(), 4);

  // Each client's output whole on standard output, its error whole on standard error; the order
  // of the blocks is the order in which the clients ended.
  std::vector<int> outBlocks = blocksOf(outcome.out, "out", kRounds);
  std::vector<int> errBlocks = blocksOf(outcome.err, "err", kRounds);
  std::vector<int> everyCall = outBlocks;
  std::sort(everyCall.begin(), everyCall.end());
  EXPECT_EQ(everyCall, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(outBlocks, errBlocks);

  // Collected in files of TMPDIR that had no name any more, and handed to no other client.
  for (int call = 1; call <= 4; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(workspace.record(call, "fds"), "0\n1\n2\n");
    for (const char* link : {"stdout-link", "stderr-link"}) {
      std::string target = workspace.record(call, link);
      EXPECT_TRUE(target.starts_with(workspace.path("tmp") + "/")) << target;
      EXPECT_TRUE(target.ends_with(" (deleted)\n")) << target;
    }
    EXPECT_NE(workspace.record(call, "stdout-link"), workspace.record(call, "stderr-link"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(workspace.path("tmp")));
}

TEST(OutputSync, WithOneJobOrWithoutAPlaceForItsFilesTheLinesAreThoseOfARunWithoutIt) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
            "      - tag: exit-3\n");
  ASSERT_EQ(mkdir(workspace.path("tmp").c_str(), 0755), 0);
  workspace.environment.push_back("TMPDIR=" + workspace.path("tmp"));

  // One client at a time: the same lines in the same order, each client's once it has ended.
  ProgramOutcome collected = workspace.run({"-O"});
  EXPECT_EQ(collected.exitStatus(), 1);
  EXPECT_EQ(collected.out, "docker out 1\ndocker out 2\n");
  EXPECT_EQ(collected.err, "docker err 1\ndocker err 2\n");
  EXPECT_TRUE(workspace.record(1, "stdout-link").starts_with(workspace.path("tmp") + "/"));

  // No file can be made where TMPDIR says: the clients write to the tool's streams themselves,
  // as they do without -O. A memory checker makes files of its own there, and cannot start
  // without them.
  if (test_support::toolIsWrapped()) return;
  workspace.environment.back() = "TMPDIR=" + workspace.path("missing");
  ProgramOutcome straight = workspace.run({"-O"});
  EXPECT_EQ(straight.exitStatus(), 1);
  EXPECT_EQ(straight.out, "docker out 3\ndocker out 4\n");
  EXPECT_EQ(straight.err, "docker err 3\ndocker err 4\n");
  // Call 5, of a run without -O, writes where call 3 did.
  EXPECT_EQ(workspace.run().exitStatus(), 1);
  EXPECT_EQ(workspace.record(3, "stdout-link"), workspace.record(5, "stdout-link"));
  EXPECT_EQ(workspace.record(3, "stderr-link"), workspace.record(5, "stderr-link"));
}

// Standard error without the stand-in's own lines: what the tool wrote there.
std::string toolsLines(const std::string& err) {
  std::string text;
  for (const std::string& line : lines(err))
    if (!line.starts_with("docker err ")) text += line + "\n";
  return text;
}

TEST(Verbose, StandardErrorShowsEveryLineOfTheLogAsItIsWritten) {
  struct Case {
    const char* what;
    Lines arguments;
  } cases[] = {
      {"one job, with a retry", {"-v", "--retries=1", "--retry-delay=0"}},
      {"three jobs, output whole", {"--verbose", "-j", "3", "-O"}},
      {"an operand that selects nothing", {"-v", "app", "nope"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), kList);
    ProgramOutcome outcome = workspace.run(c.arguments);
    EXPECT_EQ(outcome.exitStatus(), 1);
    // The same bytes, timestamps and durations included, in the same order.
    const std::string log = workspace.rawLog();
    EXPECT_TRUE(log.starts_with("Process started at: ")) << log;
    EXPECT_EQ(toolsLines(outcome.err), log);
    EXPECT_EQ(outcome.out.find("Process started"), std::string::npos);
  }

  // One client at a time, each record follows the output of the client it tells of.
  Workspace workspace;
  writeFile(workspace.path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
            "      - tag: exit-3\n");
  ProgramOutcome outcome = workspace.run({"-v"});
  EXPECT_EQ(masked(outcome.err), "Process started at: <T>\ndocker err 1\n" + built("app", "1") +
                                     "\ndocker err 2\n<T> | Error building image app:exit-3 for "
                                     "platforms : exit status 3\n" +
                                     summary(1, 2));
  EXPECT_EQ(outcome.out, "docker out 1\ndocker out 2\n");
}

TEST(SharedOutput, AStandardOutputThatDoesNotWaitGetsEveryByteAtTheReadersPace) {
  // A client printing a megabyte, shown whole with -O; a dry run's script of many tags; a
  // parent that shares the tool's standard output has set it not to wait, and its reader is
  // slow.
  std::string list = "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: print-1024\n";
  std::string manyTags = "target: reg\nimages:\n  - name: app\n    tags:\n";
  for (int i = 0; i < 400; ++i) manyTags += "      - tag: t" + std::to_string(i) + "\n";
  const std::string lines63 = std::string(63, 'p') + "\n";
  std::string printed = "docker out 1\n";
  for (int i = 0; i < 1024 * 16; ++i) printed += lines63;
  struct Case {
    const char* what;
    std::string list;
    Lines arguments;
    std::string expected;  // empty: what a reader that keeps up gets
  } cases[] = {
      {"-O", list, {"-O"}, printed},
      {"a dry run", manyTags, {"--dry-run"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"), c.list);
    const std::string expected = c.expected.empty() ? workspace.run(c.arguments).out : c.expected;
    ASSERT_GT(expected.size(), size_t{100000});

    test_support::LaggingPipe pipe;
    ASSERT_GE(pipe.writer(), 0);
    test_support::StartOptions options;
    options.output = pipe.writer();
    test_support::RunningProgram running = workspace.start(c.arguments, options);
    const std::string out = pipe.finish();
    ProgramOutcome outcome = running.finish();
    EXPECT_EQ(outcome.exitStatus(), 0) << outcome.err;
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
  }
}

// What reaches the other end of the tool's standard error when it is a terminal (a pseudo-terminal
// in raw mode, so that line feeds come through as written) or a pipe.
std::string standardErrorThrough(bool terminal, const Workspace& workspace, const Lines& arguments,
                                 int& exitStatus) {
  int ends[2];
  if (terminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0) return "openpty failed";
  } else if (pipe2(ends, O_CLOEXEC) != 0) {
    return "pipe2 failed";
  }
  Fd reader(ends[0]), writer(ends[1]);
  test_support::StartOptions options;
  options.error = writer.get();
  // A few lines only, well within what either end holds until it is read.
  ProgramOutcome outcome = workspace.run(arguments, options);
  exitStatus = outcome.exitStatus();
  writer.reset();
  std::string text;
  char buffer[4096];
  // A terminal whose other side is closed ends in EIO once its lines are read, a pipe in 0.
  for (ssize_t got; (got = read(reader.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  return text;
}

TEST(Terminal, ErrorRecordsAlsoGoToAStandardErrorThatIsATerminal) {
  const std::string failure =
      "<T> | Error building image app:exit-3 for platforms : exit status 3\n";
  struct Case {
    const char* what;
    bool terminal;
    Lines arguments;
    std::string expected;
  } cases[] = {
      {"a terminal: the error record after the client's output", true, {},
       "docker err 1\ndocker err 2\n" + failure},
      {"a terminal with -v: every line once, as before", true, {"-v"},
       "Process started at: <T>\ndocker err 1\n" + built("app", "1") + "\ndocker err 2\n" +
           failure + summary(1, 2)},
      {"a pipe: the client's output alone, as before", false, {}, "docker err 1\ndocker err 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace workspace;
    writeFile(workspace.path("images.yaml"),
              "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
              "      - tag: exit-3\n");
    int exitStatus = -1;
    EXPECT_EQ(masked(standardErrorThrough(c.terminal, workspace, c.arguments, exitStatus)),
              c.expected);
    EXPECT_EQ(exitStatus, 1);
  }
}

// `republish -v 2>&1 | head -3`: the reader goes away while the first build runs. The clients
// started after that write to the null device and build as usual; the log keeps every record.
TEST(SharedOutput, ClientsStartedAfterTheReaderHasGoneBuildAsUsual) {
  Workspace workspace;
  writeFile(workspace.path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: 1+block\n"
            "      - tag: \"2\"\n      - tag: \"3\"\n");
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  Fd reader(ends[0]), writer(ends[1]);
  test_support::StartOptions options;
  options.output = options.error = writer.get();
  test_support::RunningProgram running = workspace.start({"-v"}, options);
  writer.reset();
  ASSERT_EQ(workspace.waitForBlockedCalls(1, 1).size(), 1u);
  char firstLines[256];
  EXPECT_GT(read(reader.get(), firstLines, sizeof firstLines), 0);
  reader.reset();
  workspace.release();
  ProgramOutcome outcome = running.finish();

  EXPECT_EQ(outcome.exitStatus(), 0) << workspace.log();
  ASSERT_EQ(workspace.calls(), 3);
  EXPECT_EQ(workspace.record(1, "stdout-link").substr(0, 5), "pipe:");
  for (int call : {2, 3}) {
    EXPECT_EQ(workspace.record(call, "stdout-link"), "/dev/null\n");
    EXPECT_EQ(workspace.record(call, "stderr-link"), "/dev/null\n");
  }
  for (const char* tag : {"1+block", "2", "3"})
    EXPECT_FALSE(exists(workspace.path(std::string("Dockerfile.app:") + tag))) << tag;
  EXPECT_EQ(workspace.log(), "Process started at: <T>\n" + built("app", "1+block") + "\n" +
                                 built("app", "2") + "\n" + built("app", "3") + "\n" +
                                 summary(1, 3));
}

}  // namespace
}  // namespace republish
