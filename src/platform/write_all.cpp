#include "platform/write_all.h"

#include <unistd.h>
#include <cerrno>

namespace republish {

int writeAll(int fd, std::string_view bytes, size_t* written) {
  size_t total = 0;
  int error = 0;
  while (total < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + total, bytes.size() - total);
    if (n < 0) {
      if (errno == EINTR) continue;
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
