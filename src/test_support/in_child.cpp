#include "test_support/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace republish::test_support {

int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  if (pid < 0) return -1;
  int status = -1;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace republish::test_support
