#include "platform/private_directory.h"

#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/reason_text.h"

namespace republish {

std::vector<std::string> temporaryBases() {
  std::vector<std::string> bases;
  const char* directory = std::getenv("TMPDIR");
  if (directory != nullptr && *directory != '\0' && std::string_view(directory) != "/tmp")
    bases.emplace_back(directory);
  bases.emplace_back("/tmp");
  return bases;
}

Result<PrivateDirectory> PrivateDirectory::make(const std::vector<std::string>& bases) {
  std::string failures;
  for (const std::string& base : bases) {
    std::string pattern = base + "/republish-XXXXXX";
    std::string path = pattern;
    if (::mkdtemp(path.data()) != nullptr) return PrivateDirectory(std::move(path));
    if (!failures.empty()) failures.append("; ");
    failures.append(fileErrorText("mkdir", pattern, errno));
  }
  return Error{failures};
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

namespace {

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
  // On with the rest: a leftover costs only temporary space.
  (void)std::remove(path);
  return 0;
}

}  // namespace

// Depth first and without following links: a link a client left in here is removed, never what
// it leads to.
void PrivateDirectory::remove() {
  if (path_.empty()) return;
  (void)::nftw(path_.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
  path_.clear();
}

}  // namespace republish
