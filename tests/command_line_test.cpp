// The command line against the built republish: help, version, usage errors and the dry run do
// nothing but print, and the dry run's script, run by sh, does what a real run of the same list
// does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support/directory_tree.h"
#include "test_support/files.h"
#include "test_support/scoped_temp_dir.h"
#include "tool_harness.h"
#include "workspace.h"

namespace republish {
namespace {

using namespace std::string_literals;
using test_support::directoryTree;
using test_support::ProgramOutcome;
using test_support::ScopedTempDir;
using test_support::treeEntries;
using test_support::Workspace;
using test_support::writeFile;

// The dry run of the list in `workspace`, saved to a file of its own; empty when it failed.
std::string dryRunScript(const Workspace& workspace, const ScopedTempDir& scriptDirectory) {
  ProgramOutcome printed = workspace.run({"-n"});
  EXPECT_EQ(printed.exitStatus(), 0) << printed.err;
  std::string script = scriptDirectory.path() + "/script.sh";
  writeFile(script, printed.out);
  return printed.exitStatus() == 0 ? script : "";
}

// `script` piped into `shell` in the workspace, as an operator would, with PATH `pathValue` (which
// the script's rm needs only after a build succeeded).
ProgramOutcome runScript(const Workspace& workspace, const std::string& script,
                         const std::string& pathValue, const std::string& shell = "/bin/sh",
                         const test_support::StartOptions& options = {}) {
  return test_support::runProgram(
      {"/bin/sh", "-c", "/bin/cat -- \"$1\" | " + shell, "sh", script}, workspace.directory(),
      {"PATH=" + pathValue, "FAKE_DOCKER_RECORDS=" + workspace.path("records")}, options);
}

constexpr const char* kTryHelp = "Try 'republish --help' for more information.\n";

// What the workspace holds besides the list, the day's log and the stand-in's records, with
// each file's content.
std::map<std::string, std::string> leftBehind(const Workspace& workspace) {
  std::map<std::string, std::string> tree = directoryTree(workspace.directory(), {"records"});
  std::erase_if(tree, [](const auto& entry) {
    return entry.first == "images.yaml" || entry.first.starts_with("build_");
  });
  return tree;
}

TEST(CommandLine, HelpVersionDryRunAndUsageErrorsOnlyPrint) {
  const std::string kHelp = "<the help text>", kScript = "<a script>";
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, kHelp, ""},
      {{"-h"}, 0, kHelp, ""},
      {{"-n", "--help"}, 0, kHelp, ""},  // help alone, whatever else was asked
      {{"--version"}, 0, "republish " REPUBLISH_VERSION "\n", ""},
      {{"-n"}, 0, kScript, ""},
      {{"--dry-run"}, 0, kScript, ""},
      // A dry run takes the options of a real run and ignores them: each tag once.
      {{"-n", "-j", "4", "--retries=3", "--retry-delay", "0.5"}, 0, kScript, ""},
      {{"-j0"},
       2,
       "",
       "republish: invalid argument '0' for '--jobs': not between 1 and 64\n"s + kTryHelp},
      {{"--retries", "11"},
       2,
       "",
       "republish: invalid argument '11' for '--retries': not between 0 and 10\n"s + kTryHelp},
      {{"--retry-delay=-1"},
       2,
       "",
       "republish: invalid argument '-1' for '--retry-delay': not between 0 and 3600\n"s +
           kTryHelp},
      {{"--dryrun"}, 2, "", "republish: unrecognized option '--dryrun'\n"s + kTryHelp},
      // A long option shortened is refused too, and starts nothing.
      {{"--dry-r"}, 2, "", "republish: unrecognized option '--dry-r'\n"s + kTryHelp},
      {{"--vers"}, 2, "", "republish: unrecognized option '--vers'\n"s + kTryHelp},
      {{"--dry-run=yes"},
       2,
       "",
       "republish: option '--dry-run' doesn't allow an argument\n"s + kTryHelp},
      {{"-x"}, 2, "", "republish: invalid option -- 'x'\n"s + kTryHelp},
      {{"-nx"}, 2, "", "republish: invalid option -- 'x'\n"s + kTryHelp},
      {{"app", "-x"}, 2, "", "republish: invalid option -- 'x'\n"s + kTryHelp},
      // Operands select entries; help alone ignores them, and a dry run of the list's only
      // entry is the dry run of the whole list, -O and -v ignored.
      {{"--help", "x"}, 0, kHelp, ""},
      {{"-n", "app"}, 0, kScript, ""},
      {{"-nOv", "app:1"}, 0, kScript, ""},
      // An operand that selects nothing: the message a run logs for it, and nothing else.
      {{"-n", "images.yaml", "app:2"},
       1,
       "",
       "Error selecting images: no entry of images.yaml matches 'images.yaml'\n"
       "Error selecting images: no entry of images.yaml matches 'app:2'; did you mean 'app:1'?\n"},
      {{"-n", "--", "-n"}, 1, "", "Error selecting images: no entry of images.yaml matches '-n'\n"},
      // A check prints the list's mistakes (here its one platform) and takes a run's options.
      {{"--check"},
       1,
       "",
       "images.yaml:2:52: invalid platform 'p': not os/arch or os/arch/variant\n"},
      {{"--check", "-j", "4", "--retry-delay", "1"},
       1,
       "",
       "images.yaml:2:52: invalid platform 'p': not os/arch or os/arch/variant\n"},
      {{"--check", "--help"}, 0, kHelp, ""},
      {{"-n", "--check"},
       2,
       "",
       "republish: options '--check' and '--dry-run' cannot be combined\n"s + kTryHelp},
      // An operand that selects nothing is a check's mistake too.
      {{"--check", "app", "nope", "ap"},
       1,
       "",
       "images.yaml:2:52: invalid platform 'p': not os/arch or os/arch/variant\n"
       "Error selecting images: no entry of images.yaml matches 'nope'\n"
       "Error selecting images: no entry of images.yaml matches 'ap'; did you mean 'app'?\n"},
  };
  std::string helpText, scriptText;
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& word : c.arguments) words += " " + word;
    SCOPED_TRACE("arguments:" + words);
    // A list that a run would build from: nothing of it may happen.
    Workspace workspace;
    writeFile(workspace.path("images.yaml"),
              "target: reg\nimages: [{name: app, tags: [{tag: '1', platforms: [p]}]}]\n");
    const std::set<std::string> before = treeEntries(workspace.directory());

    ProgramOutcome outcome = workspace.run(c.arguments);
    EXPECT_EQ(outcome.exitStatus(), c.status);
    EXPECT_EQ(outcome.err, c.err);
    if (c.out == kHelp) {
      EXPECT_TRUE(outcome.out.starts_with("Usage: republish [OPTION]... [NAME[:TAG]]...\n"))
          << outcome.out;
      if (helpText.empty()) helpText = outcome.out;
      EXPECT_EQ(outcome.out, helpText);
    } else if (c.out == kScript) {
      EXPECT_TRUE(outcome.out.starts_with("#!/bin/sh\n")) << outcome.out;
      EXPECT_NE(outcome.out.find("\n  \"$docker\" buildx build --push"), std::string::npos);
      if (scriptText.empty()) scriptText = outcome.out;
      EXPECT_EQ(outcome.out, scriptText);
    } else {
      EXPECT_EQ(outcome.out, c.out);
    }
    EXPECT_EQ(workspace.calls(), 0);
    // Nothing written anywhere in the workspace.
    EXPECT_EQ(treeEntries(workspace.directory()), before);
  }
}

TEST(CommandLine, DryRunOfABrokenListSaysWhatTheRunLogs) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: no images.yaml; "/": a directory of that name
    int lines;         // of the message
  } cases[] = {
      {"missing", nullptr, 1},
      {"a directory", "/", 1},
      {"a syntax error", "target: [a\nimages:\n", 1},
      {"type errors over several lines", "target: [a]\nimages:\n  - name: {x: 1}\n    tags: 5\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace real, dry;
    for (const Workspace* workspace : {&real, &dry}) {
      if (c.list == nullptr) continue;
      if (std::string(c.list) == "/")
        ASSERT_EQ(mkdir(workspace->path("images.yaml").c_str(), 0755), 0);
      else
        writeFile(workspace->path("images.yaml"), c.list);
    }
    EXPECT_EQ(real.run().exitStatus(), 1);
    const std::string kStart = "Process started at: <T>\n<T> | ";
    std::string log = real.log();
    ASSERT_TRUE(log.starts_with(kStart)) << log;
    std::string message = log.substr(kStart.size());

    ProgramOutcome outcome = dry.run({"--dry-run"});
    EXPECT_EQ(outcome.exitStatus(), 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, message);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), c.lines) << message;
    EXPECT_TRUE(message.starts_with("Error reading YAML file: ") ||
                message.starts_with("Error parsing YAML: "))
        << message;
    EXPECT_EQ(dry.log(), "");
    EXPECT_EQ(dry.calls(), 0);
  }
}

TEST(CommandLine, CheckPrintsEveryMistakeAndTouchesNothing) {
  const std::string kRunsMessage = "<what a run logs>";
  struct Case {
    const char* name;
    const char* list;  // nullptr: no images.yaml
    int status;
    std::string err;
  } cases[] = {
      {"a clean list",
       "target: reg.example/mirror\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
       "        platforms: [linux/amd64]\n",
       0, ""},
      {"mistakes, in file order",
       "target: reg.example/mirror\nimages:\n  - name: prom/node-exporter\n"
       "    tags: [{tag: \"1\", platforms: [linux/amd64]}]\n  - name: present/app\n"
       "    form: docker.io/library/alpine\n    tags: [{tag: \"1\", platform: [linux/amd64]}]\n",
       1,
       "images.yaml:3:11: name 'prom/node-exporter' needs directory 'Dockerfile.prom', which does "
       "not exist; publish under a plain name with the full source in 'from'\n"
       "images.yaml:6:5: unknown key 'form' in image; did you mean 'from'?\n"
       "images.yaml:7:12: missing 'platforms' in tag\n"
       "images.yaml:7:23: unknown key 'platform' in tag; did you mean 'platforms'?\n"},
      // A syntax error is placed as the other mistakes are, and ends the check.
      {"a syntax error", "target: [a\nimages:\n  - name: Nginx\n", 1,
       "images.yaml:2:7: did not find expected ',' or ']'; close the list with ']'\n"},
      {"a tab", "target: a\nimages:\n  - name: x\n\ttags: []\n", 1,
       "images.yaml:4:1: found a tab character that violates indentation; indent with spaces\n"},
      // Values of the wrong kind do not hide the other mistakes.
      {"type errors among other mistakes",
       "target: reg\nimages:\n  - name: app\n    tags:\n      - tag: \"1\"\n"
       "        platforms: linux/amd64\n      - tag: \"2\"\n        platforms: [linux/armv7]\n"
       "    form: x\n",
       1,
       "images.yaml:6:20: 'platforms' must be a list such as [linux/amd64]\n"
       "images.yaml:8:21: invalid platform 'linux/armv7': unknown architecture 'armv7'; did you "
       "mean 'linux/arm/v7'?\n"
       "images.yaml:9:5: unknown key 'form' in image; did you mean 'from'?\n"},
      {"no list", nullptr, 1, kRunsMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace checked, ran;
    for (const Workspace* workspace : {&checked, &ran}) {
      if (c.list != nullptr) writeFile(workspace->path("images.yaml"), c.list);
      ASSERT_EQ(mkdir(workspace->path("Dockerfile.present").c_str(), 0755), 0);
    }
    std::map<std::string, std::string> before = directoryTree(checked.directory(), {"records"});

    ProgramOutcome outcome = checked.run({"--check"});
    EXPECT_EQ(outcome.exitStatus(), c.status);
    EXPECT_EQ(outcome.out, "");
    if (c.err == kRunsMessage) {
      EXPECT_EQ(ran.run().exitStatus(), 1);
      const std::string kStart = "Process started at: <T>\n<T> | ";
      ASSERT_TRUE(ran.log().starts_with(kStart)) << ran.log();
      EXPECT_EQ(outcome.err, ran.log().substr(kStart.size()));
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
    // No log, no Dockerfile, no directory made, no client started.
    EXPECT_EQ(directoryTree(checked.directory(), {"records"}), before);
    EXPECT_EQ(checked.calls(), 0);
  }
}

TEST(CommandLine, DryRunScriptPipedIntoShMakesTheCallsOfARealRun) {
  // Every kind of byte in every field, and every outcome a run knows: built, failed build (the
  // Dockerfile stays), a Dockerfile that cannot be written, one that cannot be removed, and
  // tags that cannot start at all.
  const std::string list = R"(target: "reg.example:5000/my ns/$HOME"
images:
  - name: plain
    tags:
      - tag: "1.0"
        platforms: [linux/amd64, linux/arm64]
      - tag: exit-3
        platforms: [linux/amd64]
      - tag: x/..
        platforms: []
  - name: "it's a $HOME `id` \\ \"q\" * ; #"
    from: "src'with\"quotes and\ttab"
    tags:
      - tag: "t\nline"
        platforms: ["p 1", "p$2", "p'3"]
      - tag: dirify
        platforms: [linux/amd64]
  - name: !!binary Ymlu//4BeA==
    tags:
      - tag: !!binary dhtbMW0K
        platforms: [!!binary bGludXgvw6nA]
  - name: lib/sub
    tags:
      - tag: "2"
  - name: /../-dash
    tags:
      - tag: "1"
  - name: nul
    from: "x\0y"
    tags:
      - tag: "a\0b"
      - tag: content
      - tag: argument
        platforms: ["p\0q"]
  - name: "ends with a line feed\n\n"
    tags:
      - tag: "caf\u00e9 \u2603"
)";
  Workspace real, dry;
  writeFile(real.path("images.yaml"), list);
  writeFile(dry.path("images.yaml"), list);
  const std::set<std::string> before = treeEntries(dry.directory());

  ProgramOutcome ran = real.run();
  EXPECT_EQ(ran.exitStatus(), 1);
  ProgramOutcome printed = dry.run({"-n"});
  ASSERT_EQ(printed.exitStatus(), 0) << printed.err;
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(dry.calls(), 0);
  EXPECT_EQ(treeEntries(dry.directory()), before);

  // As an operator would: the script piped into sh, which docker must not read from.
  ScopedTempDir scriptDirectory;
  std::string script = scriptDirectory.path() + "/script.sh";
  writeFile(script, printed.out);
  ProgramOutcome scripted = test_support::runProgram(
      {"/bin/sh", "-c", "cat -- \"$1\" | /bin/sh", "sh", script}, dry.directory(),
      {"PATH=" + dry.path("bin") + ":/usr/bin:/bin", "FAKE_DOCKER_RECORDS=" + dry.path("records")});
  EXPECT_EQ(scripted.exitStatus(), ran.exitStatus()) << scripted.err;
  EXPECT_EQ(scripted.out, ran.out);  // the stand-in's own output, call by call

  ASSERT_EQ(dry.calls(), real.calls()) << printed.out;
  EXPECT_EQ(real.calls(), 8);
  for (int call = 1; call <= real.calls(); ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    // The script runs docker by the path it found on PATH, as its own name; the rest is the run's.
    std::vector<std::string> scriptArgv = dry.recordList(call, "argv");
    std::vector<std::string> runArgv = real.recordList(call, "argv");
    ASSERT_FALSE(scriptArgv.empty());
    ASSERT_FALSE(runArgv.empty());
    EXPECT_EQ(scriptArgv[0], dry.path("bin") + "/docker");
    EXPECT_EQ(runArgv[0], "docker");
    EXPECT_EQ(std::vector(scriptArgv.begin() + 1, scriptArgv.end()),
              std::vector(runArgv.begin() + 1, runArgv.end()));
    EXPECT_EQ(dry.record(call, "dockerfile"), real.record(call, "dockerfile"));
    EXPECT_EQ(dry.record(call, "stdin-link"), "/dev/null\n");
    EXPECT_EQ(dry.record(call, "stdin"), "");
  }
  EXPECT_EQ(real.record(7, "dockerfile"), "FROM x\0y:content\n"s);
  // What stays behind: failed builds' Dockerfiles, the one that could not be removed.
  EXPECT_EQ(leftBehind(dry), leftBehind(real));
  EXPECT_EQ(leftBehind(real).count("Dockerfile.plain:exit-3"), 1u);
  EXPECT_EQ(leftBehind(real).count("Dockerfile.nul:argument"), 1u);
}

TEST(CommandLine, TheScriptFindsDockerOnPathAsARunDoesAndRunsItByThatPath) {
  struct Case {
    const char* what;
    const char* path;    // PATH, "@" standing for the workspace's own bin/
    const char* reason;  // nullptr: the stand-in in bin/ builds the tag
  } cases[] = {
      {"an absolute entry", "@:/usr/bin:/bin", nullptr},
      // A docker planted beside the list must not run, wherever the script is run from.
      {"a relative entry", "tools:@:/usr/bin:/bin",
       "exec: \"docker\": cannot run executable found relative to current directory"},
      {"an empty entry", ":@:/usr/bin:/bin",
       "exec: \"docker\": cannot run executable found relative to current directory"},
      {"no docker", "/nonexistent", "exec: \"docker\": executable file not found in $PATH"},
      {"an empty PATH", "", "exec: \"docker\": executable file not found in $PATH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace real, dry;
    std::string path = c.path;
    for (Workspace* workspace : {&real, &dry}) {
      writeFile(workspace->path("images.yaml"),
                "target: reg\nimages: [{name: app, tags: [{tag: '1', platforms: [p]}]}]\n");
      ASSERT_EQ(mkdir(workspace->path("tools").c_str(), 0755), 0);
      workspace->installDocker("tools");
      workspace->installDocker(".");
    }
    real.environment[0] = "PATH=" + std::regex_replace(path, std::regex("@"), real.path("bin"));
    ProgramOutcome ran = real.run();

    ScopedTempDir scriptDirectory;
    std::string script = dryRunScript(dry, scriptDirectory);
    ProgramOutcome scripted =
        runScript(dry, script, std::regex_replace(path, std::regex("@"), dry.path("bin")));
    if (c.reason == nullptr) {
      EXPECT_EQ(ran.exitStatus(), 0);
      EXPECT_EQ(scripted.exitStatus(), 0) << scripted.err;
      ASSERT_EQ(dry.calls(), 1);
      EXPECT_EQ(dry.recordList(1, "argv").at(0), dry.path("bin") + "/docker");
      continue;
    }
    const std::string record = "Error building image app:1 for platforms p: "s + c.reason;
    EXPECT_NE(real.log().find("| " + record + "\n"), std::string::npos) << real.log();
    EXPECT_EQ(ran.exitStatus(), 1);
    EXPECT_EQ(scripted.err, record + "\n");
    EXPECT_EQ(scripted.exitStatus(), 1);
    // Nothing was run, and the Dockerfile stays, as after any failed build.
    EXPECT_EQ(real.calls(), 0);
    EXPECT_EQ(dry.calls(), 0);
    EXPECT_EQ(leftBehind(dry), leftBehind(real));
  }
}

TEST(CommandLine, TheScriptCreatesDockerfilesWithTheModeOfARun) {
  Workspace real, dry;
  for (Workspace* workspace : {&real, &dry}) {
    writeFile(workspace->path("images.yaml"),
              "target: reg\nimages: [{name: app, tags: [{tag: exit-3}]}]\n");
  }
  // 0644 before the umask, as a run creates them; a plain redirection would give 0664 here.
  auto groupWritable = [] { umask(002); };
  EXPECT_EQ(real.run({}, {.prepare = groupWritable}).exitStatus(), 1);
  ScopedTempDir scriptDirectory;
  std::string script = dryRunScript(dry, scriptDirectory);
  EXPECT_EQ(runScript(dry, script, dry.path("bin") + ":/usr/bin:/bin", "/bin/sh",
                      {.prepare = groupWritable})
                .exitStatus(),
            1);
  struct stat ran {
  }, scripted{};
  ASSERT_EQ(stat(real.path("Dockerfile.app:exit-3").c_str(), &ran), 0);
  ASSERT_EQ(stat(dry.path("Dockerfile.app:exit-3").c_str(), &scripted), 0);
  EXPECT_EQ(ran.st_mode & 0777, 0644u);
  EXPECT_EQ(scripted.st_mode & 0777, 0644u);
}

TEST(CommandLine, AScriptWithThousandsOfControlBytesRunsUnderDashAndBash) {
  // One command substitution per such byte made dash crash reading the script (some 1 660 of
  // them on one command line) and bash take over a minute.
  std::string target;
  for (int i = 0; i < 2000; ++i) target += "a\\x01";
  const std::string list =
      "target: \"" + target + "\"\nimages: [{name: app, tags: [{tag: '1', platforms: [p]}]}]\n";
  Workspace real;
  writeFile(real.path("images.yaml"), list);
  EXPECT_EQ(real.run().exitStatus(), 0);
  ASSERT_EQ(real.calls(), 1);
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(shell);
    Workspace dry;
    writeFile(dry.path("images.yaml"), list);
    ScopedTempDir scriptDirectory;
    std::string script = dryRunScript(dry, scriptDirectory);
    ProgramOutcome scripted = runScript(dry, script, dry.path("bin") + ":/usr/bin:/bin", shell);
    EXPECT_EQ(scripted.exitStatus(), 0) << scripted.err;
    ASSERT_EQ(dry.calls(), 1);
    std::vector<std::string> scriptArgv = dry.recordList(1, "argv");
    std::vector<std::string> runArgv = real.recordList(1, "argv");
    ASSERT_EQ(scriptArgv.size(), runArgv.size());
    EXPECT_EQ(scriptArgv[6], runArgv[6]);  // the published reference, with every byte
  }
}

TEST(CommandLine, ADockerWithoutAnInterpreterLineFailsARunButTheScriptsShRunsIt) {
  // The one way the script knowingly differs: sh runs a file the kernel cannot execute as a
  // shell script of its own, where a run's client fails with "exec format error".
  if (test_support::toolIsWrapped()) GTEST_SKIP() << "the memory checker hides exec errors";
  Workspace real, dry;
  for (Workspace* workspace : {&real, &dry}) {
    writeFile(workspace->path("images.yaml"),
              "target: reg\nimages: [{name: app, tags: [{tag: '1'}]}]\n");
    // In place of the stand-in, which bin/docker links to.
    ASSERT_EQ(unlink(workspace->path("bin/docker").c_str()), 0);
    writeFile(workspace->path("bin/docker"), "exit 0\n");
    ASSERT_EQ(chmod(workspace->path("bin/docker").c_str(), 0755), 0);
  }
  EXPECT_EQ(real.run().exitStatus(), 1);
  EXPECT_NE(real.log().find("| Error building image app:1 for platforms : fork/exec " +
                            real.path("bin/docker") + ": exec format error\n"),
            std::string::npos)
      << real.log();
  ScopedTempDir scriptDirectory;
  std::string script = dryRunScript(dry, scriptDirectory);
  EXPECT_EQ(runScript(dry, script, dry.path("bin") + ":/usr/bin:/bin").exitStatus(), 0);
}

}  // namespace
}  // namespace republish
