// A directory of the tool's own for the files of one run that others must not touch, made where
// temporary files belong and removed with whatever is in it when the run is over.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace republish {

// Where temporary files belong, in the order to try them: $TMPDIR when it is set and not empty,
// then /tmp, so that a TMPDIR naming a place that is gone or full costs nothing but the try.
std::vector<std::string> temporaryBases();

class PrivateDirectory {
 public:
  // Makes "<base>/republish-XXXXXX" (mode 0700, as mkdtemp makes it) in the first of `bases`
  // where that can be done. When none can, "mkdir <pattern>: <reason>" for each base tried,
  // joined with "; ".
  static Result<PrivateDirectory> make(const std::vector<std::string>& bases);

  PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  // Removes the directory and everything in it; what cannot be removed is left.
  ~PrivateDirectory() { remove(); }

  const std::string& path() const { return path_; }

 private:
  explicit PrivateDirectory(std::string path) : path_(std::move(path)) {}
  void remove();

  std::string path_;  // empty once moved from
};

}  // namespace republish
