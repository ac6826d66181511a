// Helpers shared by the end-to-end and fault tests, which run the built republish as a separate
// process against a recording stand-in for the Docker client.
#pragma once

#include <string>
#include <vector>

namespace republish::test_support {

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);

// Timestamps (the runs use TZ=UTC) and durations vary; everything else in a log is exact. Both
// become <T> and <D>.
std::string masked(const std::string& log);

// The command line that runs the tool at `binary`: the binary alone, or behind the words of
// REPUBLISH_TOOL_WRAPPER when that is set (a memory checker, say; its first word an absolute
// path, since the tool's own PATH holds only the stand-in). Words are separated by spaces.
std::vector<std::string> toolCommand(const std::string& binary);

// True when REPUBLISH_TOOL_WRAPPER is set. Under valgrind the tool's environment holds variables
// of valgrind's own, and a program that cannot be executed shows up as a child that exits with
// status 127 (valgrind runs posix_spawn's shared-memory child as a plain fork, so the exec error
// never comes back): the few checks of those two things are left out then.
bool toolIsWrapped();

// True when the tool runs behind a wrapper or was built with sanitizers: both slow it down many
// times, so the few tests that only measure size stay out of such runs.
bool toolIsSlowed();

// How a program run by runProgram ended and what it wrote.
struct ProgramOutcome {
  int exitStatus = -1;  // -1 when it did not exit (a signal ended it)
  std::string out;
  std::string err;
};

// Runs `command` (its first word an absolute path) in `directory` with exactly `environment`,
// the null device as its input and nothing else open but its output and error, which are
// collected.
ProgramOutcome runProgram(const std::vector<std::string>& command, const std::string& directory,
                          const std::vector<std::string>& environment);

// "build_<YYYYMMDD>.log" for the UTC date (the runs use TZ=UTC) now and a day later, so that a
// test can prepare the log of a run that starts just after midnight too.
std::vector<std::string> logNamesNearNow();

}  // namespace republish::test_support
