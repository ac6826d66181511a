#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "platform/fd.h"
#include "platform/reason_text.h"

namespace republish {

Result<std::string> readWholeFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{fileErrorText("open", path, EINVAL)};
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return Error{fileErrorText("open", path, errno)};

  std::string bytes;
  size_t used = 0;
  for (;;) {
    if (bytes.size() - used < 4096) bytes.resize(bytes.empty() ? 16384 : bytes.size() * 2);
    ssize_t n = ::read(file.get(), bytes.data() + used, bytes.size() - used);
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

}  // namespace republish
