// A file written whole and then put in place with one rename, so that a reader sees the old file
// or the new one and never half of either: what a run leaves for other programs to read.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

class FileReplacement {
 public:
  // Starts the replacement of `path`, following the symbolic links at its last element so that
  // the rename replaces the file a link names and the link stays. The new content goes to a
  // temporary file beside that file, "<file>.republish-new-XXXXXX", made now; the directory must
  // exist (none is made). A new file gets the mode a plain `>` would give it (0666 less the
  // umask), a replaced one keeps its permission bits; with `mode`, the file gets that mode less
  // the umask either way (a file another user's program must read). Anything at the path but a
  // regular file (a directory, a FIFO, a device such as /dev/null) is refused: renaming over it
  // would replace it, or fail only after all the work. Errors read "write <path>: <reason>".
  static Result<FileReplacement> start(const std::string& path,
                                       std::optional<mode_t> mode = std::nullopt);

  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  // A replacement never committed removes its temporary: the file at the path stays as it was.
  ~FileReplacement();

  // Adds `bytes` to the new content. Kept in a buffer of a few KiB, so that a long content costs
  // few writes and little memory.
  Status append(std::string_view bytes);

  // Writes what is left, flushes the temporary to the disk and renames it over the path. On
  // failure the temporary is removed and the file at the path stays as it was.
  Status commit();

 private:
  FileReplacement(std::string path, std::string target, std::string temporary, Fd file);
  Status flush();
  Status failure(int errnum);

  std::string path_;       // as named, for the error texts
  std::string target_;     // the file the rename replaces
  std::string temporary_;  // empty once renamed or removed
  Fd file_;
  std::string buffer_;
};

}  // namespace republish
