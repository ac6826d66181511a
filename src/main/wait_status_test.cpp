#include "main/wait_status.h"

#include <gtest/gtest.h>
#include <csignal>

namespace republish {
namespace {

// Wait statuses as Linux encodes them: exit code in bits 8-15; terminating signal in bits 0-6,
// with 0x80 for a core dump.
constexpr int exited(int code) {
  return code << 8;
}
constexpr int signaled(int signalNumber, bool core = false) {
  return signalNumber | (core ? 0x80 : 0);
}

TEST(DescribeWaitStatus, ExitsAndSignals) {
  struct Case {
    int status;
    const char* text;
  } cases[] = {
      {exited(1), "exit status 1"},
      {exited(125), "exit status 125"},
      {exited(255), "exit status 255"},
      {signaled(SIGKILL), "signal: killed"},
      {signaled(SIGINT), "signal: interrupt"},
      {signaled(SIGHUP), "signal: hangup"},
      {signaled(SIGTERM), "signal: terminated"},
      {signaled(SIGSEGV, true), "signal: segmentation fault (core dumped)"},
      {signaled(SIGABRT, true), "signal: aborted (core dumped)"},
      {signaled(SIGSYS), "signal: bad system call"},
      // Real-time signals have no name.
      {signaled(34), "signal: signal 34"},
      {signaled(64, true), "signal: signal 64 (core dumped)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeWaitStatus(c.status), c.text) << c.status;
}

TEST(SignalName, EveryNamedSignal) {
  const char* names[] = {"hangup",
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
                         "bad system call"};
  for (int number = 1; number <= 31; ++number) EXPECT_EQ(signalName(number), names[number - 1]);
  EXPECT_EQ(signalName(0), "signal 0");
  EXPECT_EQ(signalName(32), "signal 32");
}

}  // namespace
}  // namespace republish
