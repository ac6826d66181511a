// Starting a child process without waiting for it, and what its wait status means. Waiting is
// the business of whoever started it (RunningClients, for the run's clients).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

// The null device as the standard input of every child of the run: opened close-on-exec when
// first needed and then kept, since every build needs it and nothing about it changes.
class NullInput {
 public:
  // The descriptor, never 0; "open /dev/null: <reason>" when it cannot be opened.
  Result<int> descriptor();

 private:
  Fd fd_;
};

// Where a child writes its standard output and error: the tool's own, or any other descriptor
// (a file collecting them, see output_capture.h), which the child gets as 1 and 2.
struct ClientStreams {
  int out = STDOUT_FILENO;
  int err = STDERR_FILENO;
};

// Starts the program at `path` with `arguments` (its own name first) and the null-terminated
// `envp`, reading from `input` and writing to `streams`, and returns its process id without
// waiting for it; "fork/exec <path>: <reason>" when it cannot start. An argument holding a NUL
// byte is refused before anything is opened or started. A stream that is a pipe whose reader has
// gone is replaced by the null device.
Result<pid_t> startProcess(const std::string& path, const std::vector<std::string>& arguments,
                           char* const* envp, NullInput& input, ClientStreams streams = {});

// What a wait status from waitpid(2) means for a build: success when the child exited with
// status 0, otherwise how it ended ("exit status 1", "signal: killed").
Status processOutcome(int waitStatus);

}  // namespace republish
