#include "run/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/reason_text.h"

namespace republish {

namespace {

// The file system cannot lock at all (some network and FUSE file systems): a run there can only
// go on as runs did before they were locked.
bool fileSystemCannotLock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

}  // namespace

Result<Fd> lockWorkingDirectory() {
  Fd directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return Error{fileErrorText("open", ".", errno)};
  for (;;) {
    if (::flock(directory.get(), LOCK_EX | LOCK_NB) == 0) return directory;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Error{"another run is in progress here"};
    if (fileSystemCannotLock(errno)) return Fd();
    return Error{fileErrorText("flock", ".", errno)};
  }
}

}  // namespace republish
