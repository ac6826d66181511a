// The command line against the built republish: help, version, usage errors and the dry run do
// nothing but print, and the dry run's script, run by sh, does what a real run of the same list
// does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support/scoped_temp_dir.h"
#include "tool_harness.h"

namespace republish {
namespace {

using namespace std::string_literals;
using test_support::exists;
using test_support::masked;
using test_support::ProgramOutcome;
using test_support::readFile;
using test_support::ScopedTempDir;
using test_support::writeFile;

constexpr const char* kTryHelp = "Try 'republish --help' for more information.\n";

// Every file and directory below `directory`, with a file's content; directories end in "/".
void collectTree(const std::string& directory, const std::string& prefix,
                 std::map<std::string, std::string>& tree) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = directory + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      tree[prefix + name + "/"] = "";
      collectTree(path, prefix + name + "/", tree);
    } else {
      tree[prefix + name] = readFile(path);
    }
  }
  closedir(dir);
}

std::map<std::string, std::string> treeOf(const std::string& directory) {
  std::map<std::string, std::string> tree;
  collectTree(directory, "", tree);
  return tree;
}

std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& [name, content] : treeOf(directory)) names.insert(name);
  return names;
}

// One working directory with its own recordings of the stand-in for docker.
struct Workspace {
  ScopedTempDir directory;
  ScopedTempDir records;

  std::string path(const std::string& name) const { return directory.path() + "/" + name; }

  int calls() const {
    int count = 0;
    while (exists(records.path() + "/" + std::to_string(count + 1))) ++count;
    return count;
  }

  std::string record(int call, const std::string& name) const {
    return readFile(records.path() + "/" + std::to_string(call) + "/" + name);
  }

  // What the directory holds besides the list and the day's log.
  std::map<std::string, std::string> leftBehind() const {
    std::map<std::string, std::string> tree = treeOf(directory.path());
    std::erase_if(tree, [](const auto& entry) {
      return entry.first == "images.yaml" || entry.first.starts_with("build_");
    });
    return tree;
  }

  // The day's log, masked; "" when there is none.
  std::string log() const {
    for (const auto& [name, content] : treeOf(directory.path()))
      if (name.starts_with("build_")) return masked(content);
    return "";
  }
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(symlink(FAKE_DOCKER, (bin_.path() + "/docker").c_str()), 0); }

  // republish with `arguments` in the workspace; only the stand-in on PATH.
  ProgramOutcome republish(const Workspace& workspace, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = test_support::toolCommand(REPUBLISH_BINARY);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return test_support::runProgram(
        command, workspace.directory.path(),
        {"PATH=" + bin_.path(), "TZ=UTC", "FAKE_DOCKER_RECORDS=" + workspace.records.path()});
  }

  ScopedTempDir bin_;
};

TEST_F(CommandLine, HelpVersionDryRunAndUsageErrorsOnlyPrint) {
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
      {{"dry-run"}, 2, "", "republish: extra operand 'dry-run'\n"s + kTryHelp},
      {{"-n", "images.yaml"}, 2, "", "republish: extra operand 'images.yaml'\n"s + kTryHelp},
      {{"--help", "x"}, 2, "", "republish: extra operand 'x'\n"s + kTryHelp},
      {{"--", "-n"}, 2, "", "republish: extra operand '-n'\n"s + kTryHelp},
      {{"-"}, 2, "", "republish: extra operand '-'\n"s + kTryHelp},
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

    ProgramOutcome outcome = republish(workspace, c.arguments);
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(outcome.err, c.err);
    if (c.out == kHelp) {
      EXPECT_TRUE(outcome.out.starts_with("Usage: republish [OPTION]...\n")) << outcome.out;
      if (helpText.empty()) helpText = outcome.out;
      EXPECT_EQ(outcome.out, helpText);
    } else if (c.out == kScript) {
      EXPECT_TRUE(outcome.out.starts_with("#!/bin/sh\n")) << outcome.out;
      EXPECT_NE(outcome.out.find("\n  docker buildx build --push"), std::string::npos);
      if (scriptText.empty()) scriptText = outcome.out;
      EXPECT_EQ(outcome.out, scriptText);
    } else {
      EXPECT_EQ(outcome.out, c.out);
    }
    EXPECT_EQ(workspace.calls(), 0);
    EXPECT_EQ(namesIn(workspace.directory.path()), std::set<std::string>{"images.yaml"});
  }
}

TEST_F(CommandLine, DryRunOfABrokenListSaysWhatTheRunLogs) {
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
    EXPECT_EQ(republish(real, {}).exitStatus, 1);
    const std::string kStart = "Process started at: <T>\n<T> | ";
    std::string log = real.log();
    ASSERT_TRUE(log.starts_with(kStart)) << log;
    std::string message = log.substr(kStart.size());

    ProgramOutcome outcome = republish(dry, {"--dry-run"});
    EXPECT_EQ(outcome.exitStatus, 1);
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

TEST_F(CommandLine, CheckPrintsEveryMistakeAndTouchesNothing) {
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
      {"a syntax error", "target: [a\nimages:\n", 1, kRunsMessage},
      {"no list", nullptr, 1, kRunsMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace checked, ran;
    for (const Workspace* workspace : {&checked, &ran}) {
      if (c.list != nullptr) writeFile(workspace->path("images.yaml"), c.list);
      ASSERT_EQ(mkdir(workspace->path("Dockerfile.present").c_str(), 0755), 0);
    }
    std::map<std::string, std::string> before = treeOf(checked.directory.path());

    ProgramOutcome outcome = republish(checked, {"--check"});
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(outcome.out, "");
    if (c.err == kRunsMessage) {
      EXPECT_EQ(republish(ran, {}).exitStatus, 1);
      const std::string kStart = "Process started at: <T>\n<T> | ";
      ASSERT_TRUE(ran.log().starts_with(kStart)) << ran.log();
      EXPECT_EQ(outcome.err, ran.log().substr(kStart.size()));
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
    // No log, no Dockerfile, no directory made, no client started.
    EXPECT_EQ(treeOf(checked.directory.path()), before);
    EXPECT_EQ(checked.calls(), 0);
  }
}

TEST_F(CommandLine, DryRunScriptPipedIntoShMakesTheCallsOfARealRun) {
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

  ProgramOutcome ran = republish(real, {});
  EXPECT_EQ(ran.exitStatus, 1);
  ProgramOutcome printed = republish(dry, {"-n"});
  ASSERT_EQ(printed.exitStatus, 0) << printed.err;
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(dry.calls(), 0);
  EXPECT_EQ(namesIn(dry.directory.path()), std::set<std::string>{"images.yaml"});

  // As an operator would: the script piped into sh, which docker must not read from.
  ScopedTempDir scriptDirectory;
  std::string script = scriptDirectory.path() + "/script.sh";
  writeFile(script, printed.out);
  ProgramOutcome scripted = test_support::runProgram(
      {"/bin/sh", "-c", "cat -- \"$1\" | /bin/sh", "sh", script}, dry.directory.path(),
      {"PATH=" + bin_.path() + ":/usr/bin:/bin", "FAKE_DOCKER_RECORDS=" + dry.records.path()});
  EXPECT_EQ(scripted.exitStatus, ran.exitStatus) << scripted.err;
  EXPECT_EQ(scripted.out, ran.out);  // the stand-in's own output, call by call

  ASSERT_EQ(dry.calls(), real.calls()) << printed.out;
  EXPECT_EQ(real.calls(), 8);
  for (int call = 1; call <= real.calls(); ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    EXPECT_EQ(dry.record(call, "argv"), real.record(call, "argv"));
    EXPECT_EQ(dry.record(call, "dockerfile"), real.record(call, "dockerfile"));
    EXPECT_EQ(dry.record(call, "stdin-link"), "/dev/null\n");
    EXPECT_EQ(dry.record(call, "stdin"), "");
  }
  EXPECT_EQ(real.record(7, "dockerfile"), "FROM x\0y:content\n"s);
  // What stays behind: failed builds' Dockerfiles, the one that could not be removed.
  EXPECT_EQ(dry.leftBehind(), real.leftBehind());
  EXPECT_EQ(real.leftBehind().count("Dockerfile.plain:exit-3"), 1u);
  EXPECT_EQ(real.leftBehind().count("Dockerfile.nul:argument"), 1u);
}

}  // namespace
}  // namespace republish
