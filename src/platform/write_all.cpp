#include "platform/write_all.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

namespace republish {

void waitUntilWritable(int fd) {
  pollfd writable{fd, POLLOUT, 0};
  // Any answer will do, an error included: the write that follows says what it was.
  while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
  }
}

int writeAll(int fd, std::string_view bytes, size_t* written) {
  size_t total = 0;
  int error = 0;
  while (total < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitUntilWritable(fd);
        continue;
      }
      error = errno;
      break;
    }
    if (n == 0) {
      error = EIO;  // not expected from a regular file; never loop forever
      break;
    }
    total += static_cast<size_t>(n);
  }
  if (written != nullptr) *written = total;
  return error;
}

}  // namespace republish
