// A working directory for runs of the built republish: the recording stand-in for the Docker
// client as bin/docker, alone on PATH, its records in records/ (fake_docker.c says what it
// records), and the tool's environment and arguments. The tests of the binary run the tool here
// and read back its log, its records and the files it left.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support/scoped_temp_dir.h"
#include "tool_harness.h"

namespace republish::test_support {

class Workspace {
 public:
  // In a temporary directory of its own, removed with the workspace.
  Workspace();
  // At `directory`, made here below a parent that exists, and removed with whatever holds it.
  explicit Workspace(std::string directory);
  Workspace(Workspace&&) = default;
  Workspace& operator=(Workspace&&) = default;

  const std::string& directory() const { return directory_; }
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  // The stand-in once more, as `directory`/docker (relative to the workspace).
  void installDocker(const std::string& directory) const;

  // Runs the tool here with `arguments` and then `extraArguments`, and waits for it.
  ProgramOutcome run(const std::vector<std::string>& extraArguments = {},
                     const StartOptions& options = {}) const;
  // Starts the tool the same way and leaves it running.
  RunningProgram start(const std::vector<std::string>& extraArguments = {},
                       const StartOptions& options = {}) const;

  // How many calls the stand-in recorded; they are numbered from 1.
  int calls() const;
  // A file of call `call`'s record.
  std::string record(int call, const std::string& name) const;
  // A file of call `call`'s record written as NUL-terminated entries (argv, environ).
  std::vector<std::string> recordList(int call, const std::string& name) const;
  // Waits (a minute at most: the tool may run under a memory checker) until `count` of the
  // stand-in's first `calls` calls have blocked, whichever they are: clients started together
  // number their calls in any order. Returns their process ids, fewer when the minute ran out.
  std::vector<pid_t> waitForBlockedCalls(int count, int calls) const;
  // Lets every blocked call finish its build.
  void release() const;

  // The names of the build logs here, oldest day first: normally one, two when a run starts just
  // before midnight and the test looks just after.
  std::vector<std::string> logNames() const;
  // Every build log here, oldest day first.
  std::string rawLog() const;
  // The same, masked.
  std::string log() const;
  // The same, with the logs removed so that the next run starts a fresh one.
  std::string takeLog() const;
  void removeLogs() const;

  // What the tool gets: PATH (first, leading to bin/ alone), TZ=UTC and where the stand-in
  // records, to which a test may add.
  std::vector<std::string> environment;
  // The tool's arguments after its name, before those of a single run.
  std::vector<std::string> arguments;

 private:
  // bin/docker, records/ and the environment that leads to them.
  void addStandIn();

  std::unique_ptr<ScopedTempDir> temporary_;
  std::string directory_;
};

}  // namespace republish::test_support
