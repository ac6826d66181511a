#include "platform/broken_pipe_guard.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace republish {

namespace {

bool brokenPipePending() {
  sigset_t pending;
  return ::sigpending(&pending) == 0 && ::sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
  sigemptyset(&brokenPipe_);
  sigaddset(&brokenPipe_, SIGPIPE);
  sigprocmask(SIG_BLOCK, &brokenPipe_, &saved_);
  wasPending_ = brokenPipePending();
}

BrokenPipeGuard::~BrokenPipeGuard() {
  // A write to a broken pipe raises SIGPIPE for the thread that made it; blocked, it stays
  // pending and would be delivered the moment the mask is restored.
  if (!wasPending_ && brokenPipePending()) {
    const timespec kNoWait = {0, 0};
    (void)sigtimedwait(&brokenPipe_, nullptr, &kNoWait);
  }
  sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

bool readerHasGone(int fd) {
  pollfd nothingAsked{fd, 0, 0};
  int ready;
  while ((ready = ::poll(&nothingAsked, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0 && (nothingAsked.revents & POLLERR) != 0;
}

}  // namespace republish
