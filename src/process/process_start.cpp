#include "process/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace republish {

namespace {

// Set once, first thing in main, before any client starts; a disposition is the process's own,
// so its record is too.
bool fileSizeSignalWasDefault = false;

}  // namespace

void prepareProcess() {
  // In order, so that open(2), which takes the lowest free descriptor, fills the closed one.
  // Not close-on-exec: these are the standard descriptors the client inherits. Where the null
  // device cannot be opened the descriptor stays closed, as before.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }

  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGCHLD, &action, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previous {};
  if (::sigaction(SIGXFSZ, &ignore, &previous) == 0)
    fileSizeSignalWasDefault = previous.sa_handler == SIG_DFL;
}

bool fileSizeSignalWasAtDefault() {
  return fileSizeSignalWasDefault;
}

}  // namespace republish
