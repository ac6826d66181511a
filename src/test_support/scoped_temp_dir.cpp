#include "test_support/scoped_temp_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace republish::test_support {

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  (void)::remove(path);  // keep going: a leftover only costs temporary space
  return 0;
}

}  // namespace

ScopedTempDir::ScopedTempDir(bool enter) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/republish-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  path_ = buffer.data();
  if (enter) {
    previousDirectory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previousDirectory_ < 0 || chdir(path_.c_str()) != 0) std::abort();
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (previousDirectory_ >= 0) {
    // Like a failed start, a failed return aborts: later tests would run in a removed directory.
    if (fchdir(previousDirectory_) != 0) std::abort();
    ::close(previousDirectory_);
  }
  nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace republish::test_support
