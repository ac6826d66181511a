#include "process/output_capture.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/broken_pipe_guard.h"
#include "platform/read_file.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

namespace {

std::string temporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// Whether the two descriptors lead to one file, as a terminal's output and error do.
bool sameFile(int first, int second) {
  struct stat a, b;
  return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

std::optional<CollectedOutput> collectedOrNothing() {
  Result<CollectedOutput> made = CollectedOutput::create();
  if (!made) return std::nullopt;
  return std::move(made).value();
}

}  // namespace

Result<CollectedOutput> CollectedOutput::create() {
  return createIn(temporaryDirectory());
}

Result<CollectedOutput> CollectedOutput::createIn(const std::string& directory) {
  // A file without a name from the start; file systems that cannot make one get a named file,
  // unlinked as soon as it exists.
  Fd file(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!file.valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string name = directory + "/republish-output-XXXXXX";
    file.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (file.valid() && ::unlink(name.c_str()) != 0) {
      int error = errno;
      file.reset();
      return Error{fileErrorText("remove", name, error)};
    }
  }
  if (!file.valid()) return Error{fileErrorText("open", directory, errno)};
  return CollectedOutput(std::move(file));
}

int CollectedOutput::copyTo(int destination) const {
  BrokenPipeGuard guard;
  // Offsets of our own: the client shared the file's offset and left it at the end.
  off_t offset = 0;
  constexpr size_t kMostPerCall = size_t{1} << 30;
  for (;;) {
    ssize_t n = ::sendfile(destination, file_.get(), &offset, kMostPerCall);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // A pipe that does not wait when it is full (O_NONBLOCK, set by a parent that shares the
    // tool's output) is waited for here instead: its reader is only slower than the disk.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitUntilWritable(destination);
      continue;
    }
    // A destination opened for appending (">>" in a crontab) is one sendfile refuses.
    if (errno == EINVAL || errno == ENOSYS) break;
    return errno;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::pread(file_.get(), buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int error = writeAll(destination, std::string_view(buffer, static_cast<size_t>(n))))
      return error;
    offset += n;
  }
}

Result<std::string> CollectedOutput::text(size_t limit) const {
  if (::lseek(file_.get(), 0, SEEK_SET) < 0)
    return Error{fileErrorText("read", "collected output", errno)};
  Result<std::string> text = readToEnd(file_.get(), "collected output", limit);
  if (text && text.value().size() > limit)
    return Error{fileErrorText("read", "collected output", EFBIG)};
  return text;
}

std::string CollectedOutput::head(size_t limit) const {
  // Sized by what was written, so that a client that printed little costs little.
  struct stat info;
  if (::fstat(file_.get(), &info) != 0) return {};
  limit = std::min(limit, static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
  std::string text(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    ssize_t n = ::pread(file_.get(), text.data() + got, limit - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

OutputCapture OutputCapture::collect(ClientStreams destination) {
  OutputCapture capture;
  capture.destination_ = destination;
  capture.out_ = collectedOrNothing();
  if (capture.out_ && sameFile(destination.out, destination.err)) {
    capture.shared_ = true;
    return capture;
  }
  capture.err_ = collectedOrNothing();
  return capture;
}

ClientStreams OutputCapture::clientStreams() const {
  ClientStreams streams = destination_;
  if (out_) streams.out = out_->fd();
  if (shared_) streams.err = out_->fd();
  if (err_) streams.err = err_->fd();
  return streams;
}

int OutputCapture::copyOut() const {
  int outError = out_ ? out_->copyTo(destination_.out) : 0;
  int errError = err_ ? err_->copyTo(destination_.err) : 0;
  return outError != 0 ? outError : errError;
}

std::vector<std::string> OutputCapture::heads(size_t limit) const {
  std::vector<std::string> heads;
  if (out_) heads.push_back(out_->head(limit));
  if (err_) heads.push_back(err_->head(limit));
  return heads;
}

}  // namespace republish
