#include "platform/open_for_writing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/c_string.h"
#include "platform/reason_text.h"

namespace republish {

namespace {

bool isPipeOrSocket(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode);
}

Error notRegular(const std::string& path) {
  return Error{"open " + path + ": not a regular file"};
}

}  // namespace

Result<Fd> openForWriting(const std::string& path, int flags, mode_t mode) {
  if (holdsNul(path)) return Error{fileErrorText("open", path, EINVAL)};
  Fd file(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | flags, mode));
  if (!file.valid()) {
    // A FIFO without a reader, or a socket, cannot be opened without blocking (ENXIO): say what
    // it is rather than "no such device or address".
    int error = errno;
    struct stat info;
    if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && isPipeOrSocket(info.st_mode))
      return notRegular(path);
    return Error{fileErrorText("open", path, error)};
  }
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return Error{fileErrorText("open", path, errno)};
  if (isPipeOrSocket(info.st_mode)) return notRegular(path);
  // Not blocking was for open alone; a device's writes stay as they always were.
  int status = ::fcntl(file.get(), F_GETFL);
  if (status < 0 || ::fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
    return Error{fileErrorText("open", path, errno)};
  return file;
}

}  // namespace republish
