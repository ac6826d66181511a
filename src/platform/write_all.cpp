#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace republish {

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;  // not expected from a regular file; never loop forever
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace republish
