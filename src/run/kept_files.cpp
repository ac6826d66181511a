#include "run/kept_files.h"

#include <sys/stat.h>

#include "platform/clean_path.h"

namespace republish {

namespace {

// A path and, when it exists, the file it leads to.
struct NamedFile {
  explicit NamedFile(std::string_view path) : cleaned(cleanPath(path)) {
    exists = ::stat(std::string(path).c_str(), &status) == 0;
  }

  std::string cleaned;
  bool exists = false;
  struct stat status {};
};

bool sameFile(const NamedFile& file, std::string_view other) {
  if (file.cleaned == cleanPath(other)) return true;
  // Only a file that exists can be another name of one: most Dockerfiles do not exist yet, and
  // they cost one stat each.
  if (!file.exists) return false;
  NamedFile otherFile(other);
  return otherFile.exists && otherFile.status.st_dev == file.status.st_dev &&
         otherFile.status.st_ino == file.status.st_ino;
}

}  // namespace

std::optional<std::string> overwriteRefusal(std::string_view dockerfilePath,
                                            const KeptFiles& kept) {
  const NamedFile dockerfile(dockerfilePath);
  const char* what = nullptr;
  if (sameFile(dockerfile, kept.buildLog))
    what = "the build log";
  else if (sameFile(dockerfile, kept.imageList))
    what = "the image list";
  else if (!kept.stateFile.empty() && sameFile(dockerfile, kept.stateFile))
    what = "the state file";
  else
    return std::nullopt;
  std::string reason = "open ";
  return reason.append(dockerfilePath).append(": refusing to overwrite ").append(what);
}

std::optional<std::string> stateFileRefusal(const std::string& statePath, const KeptFiles& kept) {
  const NamedFile state(statePath);
  const char* what = nullptr;
  if (sameFile(state, kept.imageList))
    what = "the image list";
  else if (sameFile(state, kept.buildLog))
    what = "the build log";
  else
    return std::nullopt;
  return statePath + ": refusing to use " + what;
}

}  // namespace republish
