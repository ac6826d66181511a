#include "process/executable_search.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "platform/clean_path.h"

namespace republish {

namespace {

Error lookupError(std::string_view name, std::string_view reason) {
  std::string text = "exec: \"";
  text.append(name).append("\": ").append(reason);
  return Error{std::move(text)};
}

}  // namespace

Result<std::string> findExecutable(std::string_view name, const char* pathValue,
                                   const ExecutableProbe& probe) {
  std::string_view path = pathValue != nullptr ? pathValue : "";
  // An empty PATH holds no entries at all, not one empty entry.
  if (!path.empty()) {
    std::string joined;
    for (;;) {
      size_t colon = path.find(':');
      std::string_view entry = path.substr(0, colon);
      joined.assign(entry.empty() ? "." : entry).append("/").append(name);
      std::string candidate = cleanPath(joined);
      if (probe(candidate)) {
        if (candidate.front() != '/')
          return lookupError(name, "cannot run executable found relative to current directory");
        return candidate;
      }
      if (colon == std::string_view::npos) break;
      path.remove_prefix(colon + 1);
    }
  }
  return lookupError(name, "executable file not found in $PATH");
}

bool qualifiesAsExecutable(const struct stat& status, int accessErrno) {
  if (S_ISDIR(status.st_mode)) return false;
  if (accessErrno == 0) return true;
  if (accessErrno != EPERM && accessErrno != ENOSYS) return false;
  return (status.st_mode & 0111) != 0;
}

bool isExecutableFile(const std::string& candidate) {
  struct stat status;
  if (::stat(candidate.c_str(), &status) != 0) return false;
  int accessErrno = ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
  return qualifiesAsExecutable(status, accessErrno);
}

Result<std::string> lookPath(std::string_view name) {
  return findExecutable(name, std::getenv("PATH"), isExecutableFile);
}

}  // namespace republish
