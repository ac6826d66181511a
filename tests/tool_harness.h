// Starting the built republish, or any program, the way the tests of the binary do: in a directory
// and with exactly the environment they choose, in a process group of its own, with nothing open
// but its input, output and error, and its output and error collected in memory.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fd.h"

namespace republish::test_support {

// The command line that runs the built tool with `arguments`: the binary alone, or behind the
// words of REPUBLISH_TOOL_WRAPPER when that is set (a memory checker, say; its first word an
// absolute path, since the tool's own PATH holds only the stand-in). Words are separated by
// spaces.
std::vector<std::string> toolCommand(const std::vector<std::string>& arguments = {});

// True when REPUBLISH_TOOL_WRAPPER is set. Under valgrind the tool's environment holds variables
// of valgrind's own, and a program that cannot be executed shows up as a child that exits with
// status 127 (valgrind runs posix_spawn's shared-memory child as a plain fork, so the exec error
// never comes back): the few checks of those two things are left out then.
bool toolIsWrapped();

// True when the tool runs behind a wrapper or was built with sanitizers: both slow it down many
// times, so the few tests that only measure size stay out of such runs.
bool toolIsSlowed();

// What a started program reads on its standard input.
enum class Input {
  kNullDevice,
  kText,  // a file holding a line meant for the program, which its own children must never see
  kClosed,
};

struct StartOptions {
  Input input = Input::kNullDevice;
  // Runs in the child just before the program is executed: to ignore a signal, set a limit or
  // close a standard descriptor. Hang-up and interrupt are at their defaults until then,
  // whatever the test itself was started with.
  std::function<void()> prepare;
  // A descriptor of the test's to be the program's standard output or error instead of a file
  // collecting it (which then stays empty): a pipe, say.
  int output = -1;
  int error = -1;
};

// The exit status in a status from waitpid, or -1 when the process did not exit.
int exitStatusOf(int waitStatus);
// The signal that ended the process, or 0 when none did.
int killingSignalOf(int waitStatus);

// How a program ended and what it wrote.
struct ProgramOutcome {
  int waitStatus = -1;  // as waitpid reports it; -1 when it could not be waited for
  std::string out;
  std::string err;

  int exitStatus() const { return exitStatusOf(waitStatus); }
  int killedBy() const { return killingSignalOf(waitStatus); }
};

// A program started and not yet waited for. Dropped unwaited (a failed assertion returned early,
// say), it is killed with its whole process group, so that nothing outlives the test.
class RunningProgram {
 public:
  RunningProgram(pid_t pid, Fd out, Fd err);
  ~RunningProgram();
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the program to end and collects what it wrote.
  ProgramOutcome finish();

 private:
  pid_t pid_;
  Fd out_;
  Fd err_;
};

// Starts `command` (its first word an absolute path) in `directory` with exactly `environment`.
RunningProgram startProgram(const std::vector<std::string>& command, const std::string& directory,
                            const std::vector<std::string>& environment,
                            const StartOptions& options = {});

ProgramOutcome runProgram(const std::vector<std::string>& command, const std::string& directory,
                          const std::vector<std::string>& environment,
                          const StartOptions& options = {});

}  // namespace republish::test_support
