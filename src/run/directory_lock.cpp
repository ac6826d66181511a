#include "run/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace republish {

Result<Fd> lockWorkingDirectory() {
  Fd directory(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid()) return Fd();
  for (;;) {
    if (::flock(directory.get(), LOCK_EX | LOCK_NB) == 0) return directory;
    if (errno == EWOULDBLOCK) return Error{"another run is in progress here"};
    if (errno != EINTR) return Fd();
  }
}

}  // namespace republish
