#include "process/wait_status.h"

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
    std::string text;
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
      {signaled(SIGBUS), "signal: bus error"},
      {signaled(SIGUSR1), "signal: user defined signal 1"},
      {signaled(SIGRTMIN), "signal: signal " + std::to_string(SIGRTMIN)},
      {signaled(SIGRTMAX, true), "signal: signal " + std::to_string(SIGRTMAX) + " (core dumped)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describeWaitStatus(c.status), c.text) << c.status;
}

TEST(SignalName, EveryNamedSignal) {
  struct Case {
    int signalNumber;
    const char* name;
  } cases[] = {
      {SIGHUP, "hangup"},
      {SIGINT, "interrupt"},
      {SIGQUIT, "quit"},
      {SIGILL, "illegal instruction"},
      {SIGTRAP, "trace/breakpoint trap"},
      {SIGABRT, "aborted"},
      {SIGBUS, "bus error"},
      {SIGFPE, "floating point exception"},
      {SIGKILL, "killed"},
      {SIGUSR1, "user defined signal 1"},
      {SIGSEGV, "segmentation fault"},
      {SIGUSR2, "user defined signal 2"},
      {SIGPIPE, "broken pipe"},
      {SIGALRM, "alarm clock"},
      {SIGTERM, "terminated"},
#ifdef SIGSTKFLT
      {SIGSTKFLT, "stack fault"},
#endif
      {SIGCHLD, "child exited"},
      {SIGCONT, "continued"},
      {SIGSTOP, "stopped (signal)"},
      {SIGTSTP, "stopped"},
      {SIGTTIN, "stopped (tty input)"},
      {SIGTTOU, "stopped (tty output)"},
      {SIGURG, "urgent I/O condition"},
      {SIGXCPU, "CPU time limit exceeded"},
      {SIGXFSZ, "file size limit exceeded"},
      {SIGVTALRM, "virtual timer expired"},
      {SIGPROF, "profiling timer expired"},
      {SIGWINCH, "window changed"},
      {SIGIO, "I/O possible"},
#ifdef SIGPWR
      {SIGPWR, "power failure"},
#endif
      {SIGSYS, "bad system call"},
      // Aliases name the same signal.
      {SIGIOT, "aborted"},
      {SIGPOLL, "I/O possible"},
  };
  for (const Case& c : cases) EXPECT_EQ(signalName(c.signalNumber), c.name) << c.signalNumber;
  EXPECT_EQ(signalName(0), "signal 0");
  EXPECT_EQ(signalName(SIGRTMIN), "signal " + std::to_string(SIGRTMIN));
  EXPECT_EQ(signalName(SIGRTMAX), "signal " + std::to_string(SIGRTMAX));
}

}  // namespace
}  // namespace republish
