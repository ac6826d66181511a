#include "platform/fd.h"

#include <cerrno>
#include <unistd.h>

namespace republish {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int Fd::close() {
  int fd = release();
  if (fd < 0) return EBADF;
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace republish
