#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/c_string.h"
#include "platform/fd.h"
#include "platform/reason_text.h"

namespace republish {

Result<std::string> readToEnd(int fd, const std::string& path, size_t maxBytes) {
  constexpr size_t kFirstBlock = 16384;
  std::string bytes;
  size_t used = 0;
  while (used <= maxBytes) {
    // Doubling keeps a large file to a few reads and a few copies.
    if (bytes.size() - used < 4096) {
      bytes.resize(std::min(bytes.empty() ? kFirstBlock : bytes.size() * 2, maxBytes + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{fileErrorText("read", path, errno)};
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

Result<std::string> readWholeFile(const std::string& path) {
  if (holdsNul(path)) return Error{fileErrorText("open", path, EINVAL)};
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return Error{fileErrorText("open", path, errno)};
  return readToEnd(file.get(), path);
}

}  // namespace republish
