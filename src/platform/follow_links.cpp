#include "platform/follow_links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/reason_text.h"

namespace republish {

Result<std::string> followLinks(const std::string& path) {
  constexpr int kMostLinks = 40;
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::string target(static_cast<size_t>(status.st_size) + 1, '\0');
    ssize_t length;
    // A link may be replaced between the two calls by a longer one: read until it fits.
    while ((length = ::readlink(current.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<size_t>(length) == target.size())
      target.resize(target.size() * 2);
    if (length <= 0) return current;
    target.resize(static_cast<size_t>(length));
    size_t slash = current.rfind('/');
    if (target.front() == '/' || slash == std::string::npos)
      current = std::move(target);
    else
      current = current.substr(0, slash + 1) + target;
  }
  return Error{fileErrorText("open", path, ELOOP)};
}

}  // namespace republish
