// A temporary directory for a test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace republish::test_support {

class ScopedTempDir {
 public:
  // With `enter`, the process works inside the directory until it is destroyed.
  explicit ScopedTempDir(bool enter = false);
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int previousDirectory_ = -1;
};

}  // namespace republish::test_support
