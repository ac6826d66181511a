// --skip-unchanged against the recording stand-in, which answers digest lookups from a file of
// digests and records a new digest for every reference it builds: the exact calls of each case,
// the pinned Dockerfiles, the skip records and the state file's bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "log_text.h"
#include "report_reading.h"
#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "test_support/lock_waiters.h"
#include "workspace.h"

namespace republish {
namespace {

using test_support::digest;
using test_support::pushedAt;
using test_support::readFile;
using test_support::summary;
using test_support::writeFile;
using Lines = std::vector<std::string>;

Lines lookup(const std::string& reference) {
  return {"docker", "buildx", "imagetools", "inspect", "--format", "{{.Manifest.Digest}}",
          reference};
}

// A build as a run without --skip-unchanged starts it.
Lines plainBuild(const std::string& platforms, const std::string& reference,
                 const std::string& dockerfile) {
  return {"docker", "buildx",  "build", "--push",   "--platform", platforms,
          "-t",     reference, "-f",    dockerfile, "."};
}

// The same with the metadata file it reports what it pushed in, shown as callsFrom() masks it.
Lines build(const std::string& platforms, const std::string& reference,
            const std::string& dockerfile) {
  Lines arguments = plainBuild(platforms, reference, dockerfile);
  arguments.insert(arguments.end() - 1, {"--metadata-file", "<metadata>"});
  return arguments;
}

std::string skipped(const std::string& nameTag, const std::string& platforms,
                    const std::string& source, const std::string& sourceDigest) {
  return "<T> | Skipped image " + nameTag + " for platforms " + platforms + ": reg/" + nameTag +
         " is up to date with " + source + "@" + sourceDigest + "\n";
}

std::string built(const std::string& name, const std::string& tag, const std::string& platforms) {
  return "<T> | Image: " + name + " | Tag: " + tag + " | Platforms: " + platforms +
         " | Pushed to: reg/" + name + ":" + tag + " | Duration: <D>\n";
}

// app:1 from "src" for two platforms; "odd name:a b" (a name and tag the state must escape) from
// itself.
constexpr const char* kList = R"(target: reg
images:
  - name: app
    from: src
    tags:
      - tag: "1"
        platforms: [linux/amd64, linux/arm64]
  - name: "odd name"
    tags:
      - tag: "a b"
)";

class SkipUnchanged : public ::testing::Test {
 protected:
  // The run's temporary files go to tmp/, so that the test sees them go.
  SkipUnchanged() {
    EXPECT_EQ(mkdir(path("tmp").c_str(), 0755), 0);
    workspace_.environment.push_back("TMPDIR=" + path("tmp"));
  }

  std::string path(const std::string& name) const { return workspace_.path(name); }

  // Runs with --skip-unchanged and `arguments`; the log, masked, goes to `log`. The run leaves
  // nothing in its temporary directory.
  int run(const Lines& arguments = {}) {
    Lines all = {"--skip-unchanged"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    int status = workspace_.run(all).exitStatus();
    log_ = workspace_.takeLog();
    EXPECT_EQ(test_support::treeEntries(path("tmp")), std::set<std::string>{});
    return status;
  }

  // The upstream registry: the digest `reference` holds from now on.
  void publish(const std::string& reference, const std::string& digest) const {
    std::string digests = path("records/digests");
    writeFile(digests, (test_support::exists(digests) ? readFile(digests) : "") + reference + " " +
                           digest + "\n");
  }

  // The argv of every call from `first` on. A build's metadata file, which must be a file of its
  // own in a directory of the run's own in TMPDIR, is shown as "<metadata>".
  std::vector<Lines> callsFrom(int first) const {
    static const std::regex kPrivate("republish-[A-Za-z0-9]{6}/build-[0-9]+\\.json");
    std::vector<Lines> calls;
    for (int call = first; call <= workspace_.calls(); ++call) {
      Lines argv = workspace_.recordList(call, "argv");
      if (argv.size() == 13 && argv[10] == "--metadata-file") {
        const std::string& metadata = argv[11];
        const std::string tmp = tmpdir_ + "/";
        EXPECT_TRUE(metadata.starts_with(tmp) &&
                    std::regex_match(metadata.substr(tmp.size()), kPrivate))
            << metadata;
        argv[11] = "<metadata>";
      }
      calls.push_back(std::move(argv));
    }
    return calls;
  }

  test_support::Workspace workspace_;
  std::string tmpdir_ = path("tmp");  // where the run's own directory is expected
  std::string log_;
};

TEST_F(SkipUnchanged, BuildsAndRecordsThenSkipsThenRebuildsOnlyWhatChangedUpstream) {
  writeFile(path("images.yaml"), kList);
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));

  // First run: nothing recorded, so each tag is looked up and built pinned, and what the build
  // reports having pushed is recorded.
  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(1),
            (std::vector<Lines>{
                lookup("src:1"), build("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                lookup("odd name:a b"), build("", "reg/odd name:a b", "Dockerfile.odd name:a b")}));
  EXPECT_EQ(workspace_.record(2, "dockerfile"), "FROM src:1@" + digest('1') + "\n");
  EXPECT_EQ(workspace_.record(4, "dockerfile"), "FROM odd name:a b@" + digest('2') + "\n");
  EXPECT_EQ(log_, "Process started at: <T>\n" + built("app", "1", "linux/amd64,linux/arm64") +
                      built("odd name", "a b", "") + summary(2, 2));
  const std::string state =
      "republish-state 1\n"
      "reg/app:1 src linux/amd64,linux/arm64 " +
      digest('1') + " " + pushedAt(2) +
      "\n"
      "reg/odd%20name:a%20b odd%20name  " +
      digest('2') + " " + pushedAt(4) + "\n";
  EXPECT_EQ(readFile(path("republish.state")), state);

  // Second run: two lookups per tag, nothing built, nothing written but the records.
  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(5), (std::vector<Lines>{lookup("src:1"), lookup("reg/app:1"),
                                              lookup("odd name:a b"), lookup("reg/odd name:a b")}));
  EXPECT_EQ(log_, "Process started at: <T>\n" +
                      skipped("app:1", "linux/amd64,linux/arm64", "src:1", digest('1')) +
                      skipped("odd name:a b", "", "odd name:a b", digest('2')) + summary(0, 2));
  EXPECT_EQ(readFile(path("republish.state")), state);
  EXPECT_FALSE(test_support::exists(path("Dockerfile.app:1")));

  // Third run: app's source changed upstream; only app is built, pinned to the new digest.
  publish("src:1", digest('3'));
  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(9),
            (std::vector<Lines>{lookup("src:1"),
                                build("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                                lookup("odd name:a b"), lookup("reg/odd name:a b")}));
  EXPECT_EQ(workspace_.record(10, "dockerfile"), "FROM src:1@" + digest('3') + "\n");
  EXPECT_EQ(log_, "Process started at: <T>\n" + built("app", "1", "linux/amd64,linux/arm64") +
                      skipped("odd name:a b", "", "odd name:a b", digest('2')) + summary(1, 2));
  EXPECT_EQ(readFile(path("republish.state")),
            "republish-state 1\n"
            "reg/app:1 src linux/amd64,linux/arm64 " +
                digest('3') + " " + pushedAt(10) +
                "\n"
                "reg/odd%20name:a%20b odd%20name  " +
                digest('2') + " " + pushedAt(4) + "\n");

  // Fourth run: someone pushed over app's target; it is built again, and so is a source that
  // will not say what it holds, unpinned and unrecorded.
  publish("reg/app:1", digest('9'));
  publish("odd name:a b", "fail");
  ASSERT_EQ(run({"--state-file", "republish.state"}), 0) << log_;
  EXPECT_EQ(callsFrom(13),
            (std::vector<Lines>{lookup("src:1"), lookup("reg/app:1"),
                                build("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                                lookup("odd name:a b"),
                                build("", "reg/odd name:a b", "Dockerfile.odd name:a b")}));
  EXPECT_EQ(workspace_.record(17, "dockerfile"), "FROM odd name:a b\n");
  EXPECT_EQ(log_, "Process started at: <T>\n" + built("app", "1", "linux/amd64,linux/arm64") +
                      built("odd name", "a b", "") + summary(2, 2));
}

// Someone pushes to the target after the build's own push and before it ends: the digest
// recorded is the one the build reports, so the next run sees the target changed and builds
// again, rather than skipping a tag that holds someone else's image night after night.
TEST_F(SkipUnchanged, APushByOthersBetweenTheBuildAndItsEndIsNotTakenForOurs) {
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n"
            "      - tag: overpushed\n");
  publish("src:overpushed", digest('1'));
  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(1),
            (std::vector<Lines>{lookup("src:overpushed"),
                                build("", "reg/app:overpushed", "Dockerfile.app:overpushed")}));
  EXPECT_EQ(readFile(path("republish.state")),
            "republish-state 1\nreg/app:overpushed src  " + digest('1') + " " + pushedAt(2) + "\n");

  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(3),
            (std::vector<Lines>{lookup("src:overpushed"), lookup("reg/app:overpushed"),
                                build("", "reg/app:overpushed", "Dockerfile.app:overpushed")}));
  EXPECT_EQ(log_, "Process started at: <T>\n" + built("app", "overpushed", "") + summary(1, 1));
}

// A TMPDIR that cannot take a file (gone, full, read-only) costs nothing: the run's own directory
// is made in /tmp instead, and the lookups and the builds' reports work as ever.
TEST_F(SkipUnchanged, ATmpdirThatCannotBeUsedFallsBackToTmp) {
  // The memory checker keeps files of its own in TMPDIR and will not start without it.
  if (test_support::toolIsWrapped()) GTEST_SKIP() << "the memory checker needs TMPDIR";
  workspace_.environment.back() = "TMPDIR=" + path("gone");
  tmpdir_ = "/tmp";
  writeFile(path("images.yaml"), kList);
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));
  ASSERT_EQ(run(), 0) << log_;
  EXPECT_EQ(callsFrom(1),
            (std::vector<Lines>{
                lookup("src:1"), build("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                lookup("odd name:a b"), build("", "reg/odd name:a b", "Dockerfile.odd name:a b")}));
  EXPECT_EQ(readFile(path("republish.state")),
            "republish-state 1\n"
            "reg/app:1 src linux/amd64,linux/arm64 " +
                digest('1') + " " + pushedAt(2) +
                "\n"
                "reg/odd%20name:a%20b odd%20name  " +
                digest('2') + " " + pushedAt(4) + "\n");
  // Removed at the end there too.
  const std::string metadata = workspace_.recordList(2, "argv").at(11);
  EXPECT_FALSE(test_support::exists(metadata.substr(0, metadata.rfind('/')))) << metadata;
}

TEST_F(SkipUnchanged, AnUnreadableLineIsAnErrorRecordAndTheRestIsStillUsed) {
  writeFile(path("images.yaml"), kList);
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));
  ASSERT_EQ(run({"--state-file=kept.state"}), 0) << log_;
  // A line that a crash or a hand cut short: the other entry is still used.
  std::string state = readFile(path("kept.state"));
  size_t secondLine = state.find('\n', state.find('\n') + 1) + 1;
  writeFile(path("kept.state"),
            state.substr(0, secondLine) + "garbage\n" + state.substr(secondLine) + "reg/app:1 src");

  EXPECT_EQ(run({"--state-file=kept.state"}), 1);
  EXPECT_EQ(callsFrom(5), (std::vector<Lines>{lookup("src:1"), lookup("reg/app:1"),
                                              lookup("odd name:a b"), lookup("reg/odd name:a b")}));
  EXPECT_EQ(log_,
            "Process started at: <T>\n"
            "<T> | Error reading state file kept.state line 3: 5 fields expected, 1 found\n"
            "<T> | Error reading state file kept.state line 5: cut short\n" +
                skipped("app:1", "linux/amd64,linux/arm64", "src:1", digest('1')) +
                skipped("odd name:a b", "", "odd name:a b", digest('2')) + summary(0, 2));
  // Rewritten with what could be read.
  EXPECT_EQ(readFile(path("kept.state")), state);
}

TEST_F(SkipUnchanged, AStateFileThatCannotBeOpenedIsAnErrorAndEveryTagIsBuiltAsWithoutTheOption) {
  writeFile(path("images.yaml"), kList);
  ASSERT_EQ(mkdir(path("republish.state").c_str(), 0755), 0);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(
      callsFrom(1),
      (std::vector<Lines>{plainBuild("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                          plainBuild("", "reg/odd name:a b", "Dockerfile.odd name:a b")}));
  EXPECT_EQ(workspace_.record(1, "dockerfile"), "FROM src:1\n");
  EXPECT_EQ(log_,
            "Process started at: <T>\n"
            "<T> | Error reading state file: open republish.state: is a directory\n" +
                built("app", "1", "linux/amd64,linux/arm64") + built("odd name", "a b", "") +
                summary(2, 2));
}

// A state path that is no state file, or that is a file the run keeps, is used for nothing: the
// file stays as it was, and every tag is built as without the option.
TEST_F(SkipUnchanged, AFileThatIsNoStateFileIsLeftAsItWasAndEveryTagIsBuilt) {
  writeFile(path("images.yaml"), kList);
  writeFile(path("newer.state"), "republish-state 2\nsomething newer\n");
  writeFile(path("crlf.state"), "republish-state 1\r\n");
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));
  struct Case {
    const char* stateFile;
    const char* file;  // the file the state path leads to
    const char* reason;
  } cases[] = {
      {"images.yaml", "images.yaml", "images.yaml: refusing to use the image list"},
      {"./sub/../images.yaml", "images.yaml",
       "./sub/../images.yaml: refusing to use the image list"},
      {"newer.state", "newer.state", "newer.state: not a republish state file"},
      {"crlf.state", "crlf.state", "crlf.state: not a republish state file"},
  };
  for (const Case& c : cases) {
    const std::string before = readFile(path(c.file));
    const int first = workspace_.calls() + 1;
    EXPECT_EQ(run({std::string("--state-file=") + c.stateFile}), 1) << c.stateFile;
    // Built as without the option: nothing looked up, nothing reported back.
    EXPECT_EQ(
        callsFrom(first),
        (std::vector<Lines>{plainBuild("linux/amd64,linux/arm64", "reg/app:1", "Dockerfile.app:1"),
                            plainBuild("", "reg/odd name:a b", "Dockerfile.odd name:a b")}))
        << c.stateFile;
    EXPECT_EQ(log_,
              "Process started at: <T>\n<T> | Error reading state file: " + std::string(c.reason) +
                  "\n" + built("app", "1", "linux/amd64,linux/arm64") +
                  built("odd name", "a b", "") + summary(2, 2));
    EXPECT_EQ(readFile(path(c.file)), before) << c.stateFile;
  }
}

// The state path typed otherwise than the Dockerfile path it is: the Dockerfile is refused, not
// written over the state file and then deleted with it.
TEST_F(SkipUnchanged, NoDockerfileIsWrittenOverTheStateFileHoweverItIsTyped) {
  writeFile(path("images.yaml"), kList);
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));
  EXPECT_EQ(run({"--state-file=./Dockerfile.app:1"}), 1);
  EXPECT_EQ(log_,
            "Process started at: <T>\n"
            "<T> | Error generating Dockerfile for app:1: open Dockerfile.app:1: refusing to "
            "overwrite the state file\n" +
                built("odd name", "a b", "") + summary(1, 2));
  EXPECT_EQ(readFile(path("Dockerfile.app:1")),
            "republish-state 1\n"
            "reg/odd%20name:a%20b odd%20name  " +
                digest('2') + " " + pushedAt(3) + "\n");
}

// A new CI runner whose cache directory is not there yet.
TEST_F(SkipUnchanged, AStateFileInADirectoryNotMadeYetIsMadeWithIt) {
  writeFile(path("images.yaml"), kList);
  publish("src:1", digest('1'));
  publish("odd name:a b", digest('2'));
  ASSERT_EQ(run({"--state-file=cache/deeper/republish.state"}), 0) << log_;
  ASSERT_EQ(run({"--state-file=cache/deeper/republish.state"}), 0) << log_;
  EXPECT_EQ(log_, "Process started at: <T>\n" +
                      skipped("app:1", "linux/amd64,linux/arm64", "src:1", digest('1')) +
                      skipped("odd name:a b", "", "odd name:a b", digest('2')) + summary(0, 2));
}

// Two runs in different directories sharing one state file, really overlapping: the first is held
// inside its build while the second starts. The second waits for the first's rewrite and then
// reads it, so the file ends with both runs' entries.
TEST_F(SkipUnchanged, RunsSharingAStateFileTakeTurnsAndLoseNothing) {
  const std::string shared = path("shared.state");
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n      - tag: block\n");
  publish("src:block", digest('1'));
  test_support::Workspace other;
  writeFile(other.path("images.yaml"),
            "target: reg\nimages:\n  - name: other\n    from: src2\n    tags:\n"
            "      - tag: \"1\"\n");
  writeFile(other.path("records/digests"), "src2:1 " + digest('2') + "\n");

  const Lines arguments = {"--skip-unchanged", "--state-file=" + shared};
  test_support::RunningProgram first = workspace_.start(arguments);
  ASSERT_EQ(workspace_.waitForBlockedCalls(1, 2).size(), 1u);  // a lookup, then the build
  test_support::RunningProgram second = other.start(arguments);
  EXPECT_TRUE(test_support::waitUntilWaitingForLock(second.pid()));
  workspace_.release();
  EXPECT_EQ(first.finish().exitStatus(), 0) << workspace_.log();
  EXPECT_EQ(second.finish().exitStatus(), 0) << other.log();
  EXPECT_EQ(readFile(shared),
            "republish-state 1\n"
            "reg/app:block src  " +
                digest('1') + " " + pushedAt(2) +
                "\n"
                "reg/other:1 src2  " +
                digest('2') + " " + pushedAt(2) + "\n");
}

// A client that answers a lookup with far more than any answer: the answer is not known, so the
// tag is built as without one, and the tool reads no more of it than an answer may hold. Under a
// memory limit far below the answer's size (64 MiB against 300), the run still ends with its
// records.
TEST_F(SkipUnchanged, AFloodedAnswerIsNoAnswerAndCostsTheToolNoMemory) {
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n"
            "      - tag: \"1\"\n");
  publish("src:1", "flood-300");
  test_support::StartOptions limited;
  // Under a memory checker or the sanitizers the address space is theirs to lay out: the run
  // goes on there without the limit.
  if (!test_support::toolIsSlowed()) {
    limited.prepare = [] {
      constexpr rlim_t kLimit = 64 << 20;
      struct rlimit limit = {kLimit, kLimit};
      setrlimit(RLIMIT_AS, &limit);
    };
  }
  test_support::ProgramOutcome outcome = workspace_.run({"--skip-unchanged"}, limited);
  EXPECT_EQ(outcome.exitStatus(), 0) << outcome.err;
  EXPECT_EQ(callsFrom(1),
            (std::vector<Lines>{lookup("src:1"), build("", "reg/app:1", "Dockerfile.app:1")}));
  EXPECT_EQ(workspace_.record(2, "dockerfile"), "FROM src:1\n");
  EXPECT_EQ(workspace_.log(), "Process started at: <T>\n" + built("app", "1", "") + summary(1, 1));
  EXPECT_EQ(outcome.out, "docker out 2\n");
  EXPECT_EQ(outcome.err, "docker err 2\n");
}

// One tag of a plan against the stand-in: its state entry (none when empty), what the registry
// holds for its source and target, the lookups a run makes for it, and what the plan says.
struct PlanCase {
  const char* tag;
  const char* platforms;     // in the list, as written
  std::string entry;         // the state's line for reg/app:<tag>, or empty
  std::string sourceDigest;  // published for src:<tag>, or empty
  std::string targetDigest;  // published for reg/app:<tag>, or empty
  std::vector<std::string> lookedUp;
  std::string said;        // the comment after "# Tag ...": up to date, or why it is built
  std::string dockerfile;  // what the script writes, or empty for a tag up to date
};

std::string entryLine(const std::string& tag, const std::string& source,
                      const std::string& platforms, char sourceDigest, char pushed) {
  return "reg/app:" + tag + " " + source + " " + platforms + " " + digest(sourceDigest) + " " +
         digest(pushed) + "\n";
}

// A tag for each reason, and one up to date: the plan makes exactly a run's lookups, names what is
// up to date, says why the rest is built, and pins it as a run does. Run with sh against the
// stand-in, its script builds exactly what a run would, with a run's arguments but the metadata
// file; a run after it skips what the plan called up to date. The state file is only read.
TEST_F(SkipUnchanged, ADryRunPlansWithARunsLookupsAndItsScriptBuildsWhatARunWould) {
  const std::string pinned1 = "@" + digest('1') + "\\n'";
  const std::vector<PlanCase> cases = {
      {"same",
       "[p]",
       entryLine("same", "src", "p", '1', 'a'),
       digest('1'),
       digest('a'),
       {"src:same", "reg/app:same"},
       "# Up to date: reg/app:same holds " + digest('a') + ", built from src:same@" + digest('1'),
       ""},
      {"new",
       "[p]",
       "",
       digest('1'),
       "",
       {"src:new"},
       "# Build: 'not published by this tool before'",
       "'FROM src:new" + pinned1},
      {"renamed",
       "[p]",
       entryLine("renamed", "old", "p", '1', 'a'),
       digest('1'),
       digest('a'),
       {"src:renamed"},
       "# Build: 'source reference changed from old to src'",
       "'FROM src:renamed" + pinned1},
      {"widened",
       "[p, q]",
       entryLine("widened", "src", "p", '1', 'a'),
       digest('1'),
       digest('a'),
       {"src:widened"},
       "# Build: 'platforms changed from p to p,q'",
       "'FROM src:widened" + pinned1},
      {"unknown",
       "[p]",
       entryLine("unknown", "src", "p", '1', 'a'),
       "fail",
       digest('a'),
       {"src:unknown"},
       "# Build: 'source digest unknown'",
       "'FROM src:unknown\\n'"},
      {"moved",
       "[p]",
       entryLine("moved", "src", "p", '1', 'a'),
       digest('2'),
       digest('a'),
       {"src:moved"},
       "# Build: 'source changed from " + digest('1') + " to " + digest('2') + "'",
       "'FROM src:moved@" + digest('2') + "\\n'"},
      {"overwritten",
       "[p]",
       entryLine("overwritten", "src", "p", '1', 'a'),
       digest('1'),
       digest('b'),
       {"src:overwritten", "reg/app:overwritten"},
       "# Build: 'target no longer holds " + digest('a') + "'",
       "'FROM src:overwritten" + pinned1},
      {"removed",
       "[p]",
       entryLine("removed", "src", "p", '1', 'a'),
       digest('1'),
       "",
       {"src:removed", "reg/app:removed"},
       "# Build: 'target no longer holds " + digest('a') + "'",
       "'FROM src:removed" + pinned1},
  };
  std::string list = "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n";
  std::string state = "republish-state 1\n";
  for (const PlanCase& c : cases) {
    list += "      - tag: " + std::string(c.tag) + "\n        platforms: " + c.platforms + "\n";
    state += c.entry;
    if (!c.sourceDigest.empty()) publish("src:" + std::string(c.tag), c.sourceDigest);
    if (!c.targetDigest.empty()) publish("reg/app:" + std::string(c.tag), c.targetDigest);
  }
  writeFile(path("images.yaml"), list);
  writeFile(path("republish.state"), state);

  test_support::ProgramOutcome plan = workspace_.run({"-n", "--skip-unchanged"});
  EXPECT_EQ(plan.exitStatus(), 0) << plan.err;
  // The stand-in's word on the target it has no digest for.
  EXPECT_EQ(plan.err, "ERROR: reg/app:removed: not found\n");
  std::vector<Lines> lookups;
  for (const PlanCase& c : cases)
    for (const std::string& reference : c.lookedUp) lookups.push_back(lookup(reference));
  EXPECT_EQ(callsFrom(1), lookups);
  EXPECT_NE(plan.out.find("\n# would skip and updates no state.\n"), std::string::npos);
  std::string body = "\n# Target reg\n\n# Image app, from src\n";
  for (const PlanCase& c : cases) {
    const std::string tag = c.tag;
    const std::string platforms = c.platforms == std::string("[p]") ? "p" : "p,q";
    body += "# Tag " + tag + ", platforms " + platforms + "\n" + c.said + "\n";
    if (c.dockerfile.empty()) continue;
    body += "write_dockerfile Dockerfile.app:" + tag + " " + c.dockerfile +
            " &&\n  find_docker 'Error building image app:" + tag + " for platforms " + platforms +
            ": ' &&\n  \"$docker\" buildx build --push --platform " + platforms +
            " -t reg/app:" + tag + " -f Dockerfile.app:" + tag +
            " . </dev/null &&\n  remove Dockerfile.app:" + tag + " || status=1\n";
  }
  body += "\nexit \"$status\"\n";
  ASSERT_NE(plan.out.find("\n# Target "), std::string::npos) << plan.out;
  EXPECT_EQ(plan.out.substr(plan.out.find("\n# Target ")), body);
  // Only read: no entry added, no log, nothing left in TMPDIR.
  EXPECT_EQ(readFile(path("republish.state")), state);
  EXPECT_TRUE(workspace_.logNames().empty());
  EXPECT_EQ(test_support::treeEntries(path("tmp")), std::set<std::string>{});

  // Lookups four at a time make the same calls and the same plan.
  const int lookupCalls = workspace_.calls();
  test_support::ProgramOutcome parallel = workspace_.run({"-n", "-j", "4", "--skip-unchanged"});
  EXPECT_EQ(parallel.exitStatus(), 0);
  EXPECT_EQ(parallel.out, plan.out);
  std::vector<Lines> parallelLookups = callsFrom(lookupCalls + 1);
  std::sort(parallelLookups.begin(), parallelLookups.end());
  std::sort(lookups.begin(), lookups.end());
  EXPECT_EQ(parallelLookups, lookups);

  // The script builds the tags to build, pinned, and nothing else; it records nothing.
  const std::string script = path("plan.sh");
  writeFile(script, plan.out);
  const int scriptFirst = workspace_.calls() + 1;
  test_support::ProgramOutcome scripted = test_support::runProgram(
      {"/bin/sh", "-c", "cat -- \"$1\" | /bin/sh", "sh", script}, workspace_.directory(),
      {"PATH=" + path("bin") + ":/usr/bin:/bin", "FAKE_DOCKER_RECORDS=" + path("records")});
  EXPECT_EQ(scripted.exitStatus(), 0) << scripted.err;
  std::vector<Lines> scriptBuilds;
  std::vector<std::string> scriptDockerfiles;
  for (int call = scriptFirst; call <= workspace_.calls(); ++call) {
    Lines argv = workspace_.recordList(call, "argv");
    argv[0] = "docker";
    scriptBuilds.push_back(argv);
    scriptDockerfiles.push_back(workspace_.record(call, "dockerfile"));
  }
  std::vector<Lines> expectedBuilds;
  std::vector<std::string> expectedDockerfiles;
  for (const PlanCase& c : cases) {
    if (c.dockerfile.empty()) continue;
    const std::string tag = c.tag;
    expectedBuilds.push_back(plainBuild(c.platforms == std::string("[p]") ? "p" : "p,q",
                                        "reg/app:" + tag, "Dockerfile.app:" + tag));
    // The printf format in quotes, as the Dockerfile's bytes.
    std::string content = c.dockerfile.substr(1, c.dockerfile.size() - 4) + "\n";
    expectedDockerfiles.push_back(content);
  }
  EXPECT_EQ(scriptBuilds, expectedBuilds);
  EXPECT_EQ(scriptDockerfiles, expectedDockerfiles);
  EXPECT_EQ(readFile(path("republish.state")), state);

  // A run now skips exactly what the plan called up to date, and builds the rest the same way.
  const int runFirst = workspace_.calls() + 1;
  EXPECT_EQ(run(), 0) << log_;
  std::vector<Lines> runBuilds;
  std::vector<std::string> runDockerfiles;
  for (int call = runFirst; call <= workspace_.calls(); ++call) {
    Lines argv = callsFrom(call).front();
    if (argv[2] != "build") continue;
    argv.erase(argv.begin() + 10, argv.begin() + 12);  // the metadata file
    runBuilds.push_back(argv);
    runDockerfiles.push_back(workspace_.record(call, "dockerfile"));
  }
  EXPECT_EQ(runBuilds, expectedBuilds);
  EXPECT_EQ(runDockerfiles, expectedDockerfiles);
  EXPECT_NE(log_.find(skipped("app:same", "p", "src:same", digest('1'))), std::string::npos)
      << log_;
  EXPECT_EQ(log_.find("Skipped image app:new"), std::string::npos) << log_;
}

// A state file that cannot be used is said on standard error as a run logs it and read as empty:
// every tag is planned as new, the whole script is printed, and the exit status is 1. A missing
// one is simply empty, and stays missing.
TEST_F(SkipUnchanged, APlanWithAStateFileThatCannotBeUsedSaysSoAndReadsItAsEmpty) {
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n      - tag: \"1\"\n");
  publish("src:1", digest('1'));
  publish("reg/app:1", digest('a'));
  ASSERT_EQ(mkdir(path("directory.state").c_str(), 0755), 0);
  writeFile(path("newer.state"), "republish-state 2\n");
  writeFile(path("cut.state"), "republish-state 1\nreg/app:1 src  " + digest('1'));
  struct Case {
    const char* stateFile;
    int status;
    const char* err;
  } cases[] = {
      {"cache/missing.state", 0, ""},
      {"directory.state", 1, "Error reading state file: open directory.state: is a directory\n"},
      {"newer.state", 1, "Error reading state file: newer.state: not a republish state file\n"},
      {"./images.yaml", 1,
       "Error reading state file: ./images.yaml: refusing to use the image list\n"},
      {"cut.state", 1, "Error reading state file cut.state line 2: cut short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateFile);
    const std::set<std::string> before = test_support::treeEntries(workspace_.directory());
    const int first = workspace_.calls() + 1;
    test_support::ProgramOutcome plan =
        workspace_.run({"-n", "--skip-unchanged", "--state-file", c.stateFile});
    EXPECT_EQ(plan.exitStatus(), c.status);
    EXPECT_EQ(plan.err, c.err);
    EXPECT_EQ(callsFrom(first), std::vector<Lines>{lookup("src:1")});
    EXPECT_NE(plan.out.find("# Tag 1, platforms ''\n# Build: 'not published by this tool before'\n"
                            "write_dockerfile Dockerfile.app:1 'FROM src:1@" +
                            digest('1') + "\\n'"),
              std::string::npos)
        << plan.out;
    EXPECT_TRUE(plan.out.ends_with("\nexit \"$status\"\n"));
    // Nothing made, nothing written: the records of the stand-in aside.
    std::set<std::string> after = test_support::treeEntries(workspace_.directory());
    std::erase_if(after, [](const std::string& entry) { return entry.starts_with("records"); });
    std::set<std::string> expected = before;
    std::erase_if(expected, [](const std::string& entry) { return entry.starts_with("records"); });
    EXPECT_EQ(after, expected);
  }
  EXPECT_EQ(readFile(path("newer.state")), "republish-state 2\n");
}

// A pin in the list is the source digest: the Dockerfile names it in every run, a run that skips
// unchanged tags never looks the source up, and a pin that is no digest fails its tag alone.
TEST_F(SkipUnchanged, APinnedTagIsBuiltFromItsPinAndOnlyItsTargetIsLookedUp) {
  writeFile(path("images.yaml"),
            "target: reg\nimages:\n  - name: app\n    from: src\n    tags:\n"
            "      - tag: \"1\"\n        digest: " +
                digest('1') +
                "\n"
                "      - tag: \"2\"\n        digest: sha256:1\n");
  publish("src:1", digest('7'));  // what the tag holds upstream now; the pin wins
  const std::string badPin =
      "<T> | Error generating Dockerfile for app:2: invalid digest 'sha256:1'\n";

  // Without --skip-unchanged: pinned, nothing looked up.
  EXPECT_EQ(workspace_.run().exitStatus(), 1);
  EXPECT_EQ(callsFrom(1), (std::vector<Lines>{plainBuild("", "reg/app:1", "Dockerfile.app:1")}));
  EXPECT_EQ(workspace_.record(1, "dockerfile"), "FROM src:1@" + digest('1') + "\n");
  EXPECT_EQ(workspace_.takeLog(),
            "Process started at: <T>\n" + built("app", "1", "") + badPin + summary(1, 2));
  EXPECT_FALSE(test_support::exists(path("Dockerfile.app:2")));

  // With it: built without a source lookup, and recorded as built from the pin.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(callsFrom(2), (std::vector<Lines>{build("", "reg/app:1", "Dockerfile.app:1")}));
  EXPECT_EQ(workspace_.record(2, "dockerfile"), "FROM src:1@" + digest('1') + "\n");
  EXPECT_EQ(readFile(path("republish.state")),
            "republish-state 1\nreg/app:1 src  " + digest('1') + " " + pushedAt(2) + "\n");
  // Then skipped after looking up its target alone.
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(callsFrom(3), (std::vector<Lines>{lookup("reg/app:1")}));
  EXPECT_EQ(log_, "Process started at: <T>\n" + skipped("app:1", "", "src:1", digest('1')) +
                      badPin + summary(0, 2));
  EXPECT_FALSE(test_support::exists(path("Dockerfile.app:2")));
}

// --orphans against state files written by hand: what it prints, says and leaves.
TEST_F(SkipUnchanged, OrphansAreWhatTheStateHoldsAndTheListNoLongerPublishes) {
  const std::string entryRest = " src linux/amd64 " + digest('1') + " " + digest('2') + "\n";
  // reg/app:1 is listed; reg/app:0 was a tag, reg/gone:1 an image, and a name held a line feed.
  const std::string entries = "reg/app:1" + entryRest + "reg/app:0" + entryRest + "reg/gone:1" +
                              entryRest + "reg/new%0Aline:1" + entryRest + "reg/app:0" + entryRest;
  const std::string list = "target: reg\nimages:\n  - name: app\n    tags: [{tag: '1'}]\n";
  struct Case {
    const char* what;
    std::string list;   // nothing for no images.yaml at all
    std::string state;  // nothing for no state file
    Lines arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"a removed tag, a removed image and odd bytes, each once",
       list,
       "republish-state 1\n" + entries,
       {},
       0,
       "reg/app:0\nreg/gone:1\nreg/new%0Aline:1\n",
       ""},
      {"a changed target orphans everything",
       "target: mirror\nimages:\n  - name: app\n    tags: [{tag: '1'}]\n",
       "republish-state 1\n" + entries,
       {},
       0,
       "reg/app:1\nreg/app:0\nreg/gone:1\nreg/new%0Aline:1\n",
       ""},
      {"nothing orphaned", list, "republish-state 1\nreg/app:1" + entryRest, {}, 0, "", ""},
      {"no state file holds nothing", list, "", {}, 0, "", ""},
      {"another state file", list, "", {"--state-file=kept/x.state"}, 0, "", ""},
      {"an unreadable line is said, and the rest still listed",
       list,
       "republish-state 1\ngarbage\n" + entries,
       {},
       1,
       "reg/app:0\nreg/gone:1\nreg/new%0Aline:1\n",
       "Error reading state file republish.state line 2: 5 fields expected, 1 found\n"},
      {"no state file of ours",
       list,
       "republish-state 2\n" + entries,
       {},
       1,
       "",
       "Error reading state file: republish.state: not a republish state file\n"},
      {"a list without tags would orphan everything",
       "target: reg\nimages:\n  - name: app\n",
       "republish-state 1\n" + entries,
       {},
       1,
       "",
       "Error listing orphans: images.yaml has no tags; refusing to call every published "
       "reference an orphan\n"},
      {"a list that does not decode",
       "target: [reg]\n",
       "republish-state 1\n" + entries,
       {},
       1,
       "",
       "Error parsing YAML: yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into "
       "text\n"},
  };
  for (const Case& c : cases) {
    std::remove(path("images.yaml").c_str());
    std::remove(path("republish.state").c_str());
    if (!c.list.empty()) writeFile(path("images.yaml"), c.list);
    if (!c.state.empty()) writeFile(path("republish.state"), c.state);
    Lines arguments = {"--orphans"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    test_support::ProgramOutcome outcome = workspace_.run(arguments);
    EXPECT_EQ(outcome.exitStatus(), c.status) << c.what;
    EXPECT_EQ(outcome.out, c.out) << c.what;
    EXPECT_EQ(outcome.err, c.err) << c.what;
    // It looks and nothing more: no client, no log, no state file made or changed.
    EXPECT_EQ(workspace_.calls(), 0) << c.what;
    EXPECT_TRUE(workspace_.logNames().empty()) << c.what;
    EXPECT_EQ(test_support::exists(path("republish.state")), !c.state.empty()) << c.what;
    if (!c.state.empty()) {
      EXPECT_EQ(readFile(path("republish.state")), c.state) << c.what;
    }
    EXPECT_FALSE(test_support::exists(path("kept"))) << c.what;
  }
}

// Without --skip-unchanged a dry run starts nothing (its script is the command line's tests'
// business), and a state file without the option is a usage error.
TEST_F(SkipUnchanged, WithoutItADryRunStartsNothingAndAStateFileAloneIsAUsageError) {
  writeFile(path("images.yaml"), kList);
  test_support::ProgramOutcome plain = workspace_.run({"-n", "-j", "4"});
  EXPECT_EQ(plain.exitStatus(), 0);
  EXPECT_EQ(plain.out.find("# Build:"), std::string::npos);
  EXPECT_EQ(workspace_.calls(), 0);

  test_support::ProgramOutcome alone = workspace_.run({"--state-file=x"});
  EXPECT_EQ(alone.exitStatus(), 2);
  EXPECT_EQ(alone.err,
            "republish: option '--state-file' requires '--skip-unchanged' or '--orphans'\n"
            "Try 'republish --help' for more information.\n");
  EXPECT_EQ(workspace_.calls(), 0);
  EXPECT_TRUE(workspace_.logNames().empty());
  EXPECT_FALSE(test_support::exists(path("x")));
}

}  // namespace
}  // namespace republish
