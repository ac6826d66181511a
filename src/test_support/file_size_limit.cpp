#include "test_support/file_size_limit.h"

#include <csignal>

namespace republish::test_support {

bool withFileSizeLimit(rlim_t bytes, const std::function<void()>& body) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
  struct rlimit limited = saved;
  limited.rlim_cur = bytes;
  if (sigaction(SIGXFSZ, &ignore, &previous) != 0) return false;
  if (setrlimit(RLIMIT_FSIZE, &limited) != 0) {
    sigaction(SIGXFSZ, &previous, nullptr);
    return false;
  }
  body();
  bool restored = setrlimit(RLIMIT_FSIZE, &saved) == 0;
  return sigaction(SIGXFSZ, &previous, nullptr) == 0 && restored;
}

}  // namespace republish::test_support
