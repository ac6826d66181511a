// Writing to a stream the tool does not own (its standard output or error) without being ended
// by a reader that went away.
#pragma once

#include <csignal>

namespace republish {

// SIGPIPE held back for as long as it lives: a write to a pipe whose reader has gone fails with
// EPIPE instead of ending the tool, and the signal such a write raises is discarded. A run that
// shows records or output on the terminal must not die half-way, its clients left running and
// its summary unwritten, because `republish -v | head` stopped reading. Only around such writes:
// every client starts with the signal mask the tool was started with.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard();
  ~BrokenPipeGuard();
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t brokenPipe_;
  sigset_t saved_;
  bool wasPending_ = false;  // one raised before the guard is not ours to discard
};

// Whether `fd` is a pipe (or socket) whose reader has gone, so that any write to it fails with
// EPIPE: Linux reports POLLERR for it whatever events are asked. A pipe that is merely full, a
// file or a terminal is not.
bool readerHasGone(int fd);

}  // namespace republish
