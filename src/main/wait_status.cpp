#include "main/wait_status.h"

#include <sys/wait.h>

namespace republish {

namespace {

// Fixed here rather than taken from strsignal(3), whose wording differs between C libraries and
// changes with the locale: the log must read the same everywhere.
constexpr const char* kSignalNames[] = {
    nullptr,
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};
constexpr int kNamedSignals = sizeof kSignalNames / sizeof kSignalNames[0];

}  // namespace

std::string signalName(int signalNumber) {
  if (signalNumber > 0 && signalNumber < kNamedSignals) return kSignalNames[signalNumber];
  return "signal " + std::to_string(signalNumber);
}

std::string describeWaitStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string text = "signal: " + signalName(WTERMSIG(status));
    if (WCOREDUMP(status)) text += " (core dumped)";
    return text;
  }
  // Not met without WUNTRACED, but a text is still better than none.
  if (WIFSTOPPED(status)) return "stop signal: " + signalName(WSTOPSIG(status));
  return "wait status " + std::to_string(status);
}

}  // namespace republish
