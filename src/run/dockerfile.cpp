#include "run/dockerfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <new>

#include "platform/clean_path.h"
#include "platform/fd.h"
#include "platform/open_for_writing.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

std::string dockerfilePath(std::string_view name, std::string_view tag) {
  std::string joined = "./Dockerfile.";
  joined.append(name).append(":").append(tag);
  return cleanPath(joined);
}

std::optional<std::string> missingDockerfileDirectory(std::string_view name) {
  // A tag holding "/" moves the Dockerfile too, but no valid tag does.
  std::string path = dockerfilePath(name, "");
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string directory = path.substr(0, slash);
  struct stat status;
  if (stat(directory.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return std::nullopt;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    // Searching was refused, or the like: whether it exists cannot be told from here.
    return std::nullopt;
  }
  return directory;
}

std::string dockerfileContent(std::string_view fromImage, std::string_view tag) {
  std::string content = "FROM ";
  content.append(fromImage).append(":").append(tag).append("\n");
  return content;
}

Status writeDockerfile(const std::string& filePath, std::string_view content) try {
  Result<Fd> opened = openForWriting(filePath, O_CREAT | O_TRUNC, 0644);
  if (!opened) return opened.error();
  Fd file = std::move(opened).value();
  // The descriptor is closed on both paths; when the write failed, that is what the user needs to
  // hear about, not a close error that follows from it.
  if (int writeError = writeAll(file.get(), content)) {
    (void)file.close();
    return Error{fileErrorText("write", filePath, writeError)};
  }
  if (int closeError = file.close()) return Error{fileErrorText("close", filePath, closeError)};
  return {};
} catch (const std::bad_alloc&) {
  // An error text could not be made; the file, if opened, is closed by now.
  return Error{reasonText(ENOMEM)};
}

}  // namespace republish
