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

// Which of the kept files `path` names, or nothing.
const char* keptFileNamed(std::string_view path, const KeptFiles& kept) {
  const NamedFile file(path);
  if (sameFile(file, kept.buildLog)) return "the build log";
  if (sameFile(file, kept.imageList)) return "the image list";
  if (!kept.stateFile.empty() && sameFile(file, kept.stateFile)) return "the state file";
  return nullptr;
}

}  // namespace

std::optional<std::string> overwriteRefusal(std::string_view dockerfilePath,
                                            const KeptFiles& kept) {
  const char* what = keptFileNamed(dockerfilePath, kept);
  if (what == nullptr) return std::nullopt;
  std::string reason = "open ";
  return reason.append(dockerfilePath).append(": refusing to overwrite ").append(what);
}

std::optional<std::string> outputFileRefusal(const std::string& path, const KeptFiles& kept) {
  const char* what = keptFileNamed(path, kept);
  if (what == nullptr) return std::nullopt;
  std::string reason = path;
  return reason.append(": refusing to overwrite ").append(what);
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
