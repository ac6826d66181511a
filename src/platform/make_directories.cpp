#include "platform/make_directories.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/reason_text.h"

namespace republish {

namespace {

// `path` without its last element and the slashes before it; "" when nothing is left.
std::string parentOf(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "";
  size_t slash = path.rfind('/', end);
  if (slash == std::string::npos) return "";
  size_t kept = path.find_last_not_of('/', slash);
  return kept == std::string::npos ? "/" : path.substr(0, kept + 1);
}

// Makes `directory`, and first its parents when they are what is missing.
Status makeDirectory(const std::string& directory, mode_t mode) {
  if (::mkdir(directory.c_str(), mode) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT) return Error{fileErrorText("mkdir", directory, errno)};
  std::string parent = parentOf(directory);
  if (parent.empty() || parent == directory)
    return Error{fileErrorText("mkdir", directory, ENOENT)};
  if (Status made = makeDirectory(parent, mode); !made) return made;
  if (::mkdir(directory.c_str(), mode) == 0 || errno == EEXIST) return {};
  return Error{fileErrorText("mkdir", directory, errno)};
}

}  // namespace

Status makeParentDirectories(const std::string& filePath, mode_t mode) {
  std::string directory = parentOf(filePath);
  if (directory.empty()) return {};
  return makeDirectory(directory, mode);
}

}  // namespace republish
