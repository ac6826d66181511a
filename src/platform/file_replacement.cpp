#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/follow_links.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

namespace {

// Enough to turn a long content into few writes, small enough not to matter.
constexpr size_t kBufferBytes = 64 * 1024;

// The mode a file created now gets from open(..., 0666): umask() only reads by setting, so the
// mask is put straight back; the tool has one thread.
mode_t lessTheUmask(mode_t mode) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

}  // namespace

Result<FileReplacement> FileReplacement::start(const std::string& path,
                                               std::optional<mode_t> mode) {
  Result<std::string> followed = followLinks(path);
  if (!followed) return followed.error();
  std::string target = std::move(followed).value();
  mode_t fileMode = lessTheUmask(mode.value_or(0666));
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) return Error{path + ": not a regular file"};
    if (!mode) fileMode = existing.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Error{fileErrorText("write", path, errno)};
  }
  std::string temporary = target + ".republish-new-XXXXXX";
  Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) return Error{fileErrorText("write", path, errno)};
  FileReplacement replacement(path, std::move(target), std::move(temporary), std::move(file));
  if (::fchmod(replacement.file_.get(), fileMode) != 0) return replacement.failure(errno).error();
  return Result<FileReplacement>(std::move(replacement));
}

FileReplacement::FileReplacement(std::string path, std::string target, std::string temporary,
                                 Fd file)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      file_(std::move(file)) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)),
      buffer_(std::move(other.buffer_)) {}

FileReplacement::~FileReplacement() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Status FileReplacement::append(std::string_view bytes) {
  if (temporary_.empty()) return Error{fileErrorText("write", path_, EBADF)};
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) return flush();
  return {};
}

Status FileReplacement::flush() {
  if (int error = writeAll(file_.get(), buffer_); error != 0) return failure(error);
  buffer_.clear();
  return {};
}

Status FileReplacement::commit() {
  if (temporary_.empty()) return Error{fileErrorText("write", path_, EBADF)};
  if (Status flushed = flush(); !flushed) return flushed;
  // On the disk before the rename: after a crash the path holds the old content or the whole new
  // one, never an empty file.
  if (::fsync(file_.get()) != 0) return failure(errno);
  if (int closed = file_.close(); closed != 0) return failure(closed);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return failure(errno);
  temporary_.clear();
  return {};
}

Status FileReplacement::failure(int errnum) {
  file_.reset();
  ::unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.clear();
  return Error{fileErrorText("write", path_, errnum)};
}

}  // namespace republish
