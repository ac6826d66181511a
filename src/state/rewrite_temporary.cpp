#include "state/rewrite_temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"

namespace republish {

namespace {

constexpr std::string_view kMark = ".republish-rewrite-";
constexpr size_t kUniqueLength = 6;  // the X's of the template

}  // namespace

std::string rewriteTemplate(std::string_view filePath) {
  std::string pattern(filePath);
  pattern.append(kMark).append(kUniqueLength, 'X');
  return pattern;
}

bool isRewriteTemporary(std::string_view fileName, std::string_view candidate) {
  if (candidate.size() != fileName.size() + kMark.size() + kUniqueLength) return false;
  if (!candidate.starts_with(fileName) || candidate.substr(fileName.size(), kMark.size()) != kMark)
    return false;
  for (char c : candidate.substr(fileName.size() + kMark.size()))
    if (!isAsciiLetter(c) && !isAsciiDigit(c)) return false;
  return true;
}

void removeStaleRewriteTemporaries(const std::string& filePath) {
  size_t slash = filePath.rfind('/');
  std::string directory = slash == std::string::npos ? "." : filePath.substr(0, slash + 1);
  std::string_view fileName = std::string_view(filePath).substr(slash + 1);
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isRewriteTemporary(fileName, entry->d_name)) continue;
    struct stat status;
    // Only what a rewrite leaves: a regular file, never a link or a directory of that name.
    if (::fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode))
      (void)::unlinkat(dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace republish
