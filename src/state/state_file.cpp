#include "state/state_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/follow_links.h"
#include "platform/make_directories.h"
#include "platform/read_file.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"
#include "state/rewrite_temporary.h"

namespace republish {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewDirectoryMode = 0755;

// The file system cannot lock at all (some network and FUSE file systems): runs sharing a state
// file there can only go on as they did before it was locked.
bool fileSystemCannotLock(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `target`, the file `path` leads to, for reading and appending; a missing one is created,
// and so are its missing directories: a cache directory on a new CI runner is not there yet.
Result<Fd> openOrCreate(const std::string& path, const std::string& target) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
  Fd file(::open(target.c_str(), kFlags, kNewFileMode));
  if (!file.valid() && errno == ENOENT) {
    if (Status made = makeParentDirectories(target, kNewDirectoryMode); !made) return made.error();
    file.reset(::open(target.c_str(), kFlags, kNewFileMode));
  }
  if (!file.valid()) return Error{fileErrorText("open", path, errno)};
  return file;
}

// Takes the lock on the open file, waiting while another run holds it. False when the file
// system cannot lock.
Result<bool> lockFile(int fd, const std::string& path) {
  for (;;) {
    if (::flock(fd, LOCK_EX) == 0) return true;
    if (errno == EINTR) continue;
    if (fileSystemCannotLock(errno)) return false;
    return Error{fileErrorText("flock", path, errno)};
  }
}

// Whether the file open at `fd` begins with the format line, or is empty. Only that much is read,
// so that a state path naming some large file of another kind costs no more than this.
Result<bool> beginsAsAStateFile(int fd, const std::string& path) {
  std::string first(kStateFormatLine.size() + 1, '\0');
  size_t have = 0;
  while (have < first.size()) {
    ssize_t n = ::pread(fd, first.data() + have, first.size() - have, static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{fileErrorText("read", path, errno)};
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  first.resize(have);
  // The format line without its line feed is a first write cut short, and still ours.
  return first.empty() || first == std::string(kStateFormatLine) + "\n" ||
         first == kStateFormatLine;
}

// Writes the rewritten file's bytes into the temporary `fd`, with the owner, group and permission
// bits of the file `old` it replaces, and flushes it to disk. An errno value when any step fails.
int writeReplacement(int fd, const struct stat& old, std::string_view content) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return errno;
  if (made.st_uid != old.st_uid || made.st_gid != old.st_gid) {
    // Root gives the file back to its owner, so that a one-off run as root leaves a file the
    // usual user can still open; anyone else can at most keep its group, when they are in it.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not permitted: the file is the running user's, as a file made anew would be.
    }
  }
  // After the owner: changing it may clear the set-user-ID and set-group-ID bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return errno;
  if (int error = writeAll(fd, content)) return error;
  // On disk before the rename, or a crash soon after could leave the new name on an empty file.
  if (::fsync(fd) != 0) return errno;
  return 0;
}

// Flushes the directory of `filePath`, so that a rename in it survives a crash. File systems
// that cannot flush a directory say EINVAL, and have nothing to flush.
int syncDirectoryOf(const std::string& filePath) {
  size_t slash = filePath.rfind('/');
  std::string directory = slash == std::string::npos ? "." : filePath.substr(0, slash + 1);
  Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Hands each entry of `text`, a state file's content after its format line was found, to
// `entry` in file order, and each line that cannot be read to `unreadable`. True when the file
// ends in part of a line.
bool eachEntry(std::string_view text, const std::string& path,
               const std::function<void(const std::string&)>& unreadable,
               const std::function<void(StateEntry)>& entry) {
  auto problem = [&](size_t line, const std::string& reason) {
    unreadable("Error reading state file " + path + " line " + std::to_string(line) + ": " +
               reason);
  };
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size(); ++lineNumber) {
    size_t end = text.find('\n', start);
    std::string_view line(text.data() + start,
                          (end == std::string::npos ? text.size() : end) - start);
    start = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) {
      // Only a write cut short leaves a line without its line feed.
      problem(lineNumber + 1, "cut short");
      return true;
    }
    if (lineNumber == 0) continue;  // the format line
    Result<StateEntry> decoded = decodeStateEntry(line);
    if (!decoded) {
      problem(lineNumber + 1, decoded.error().text);
      continue;
    }
    entry(std::move(decoded).value());
  }
  return false;
}

}  // namespace

Result<std::vector<StateEntry>> readStateEntries(
    const std::string& path, const std::function<void(const std::string&)>& unreadable) {
  // Not blocking: a FIFO at the path must be refused, not waited on for a writer.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid() && errno == ENOENT) return std::vector<StateEntry>{};
  if (!file.valid()) return Error{fileErrorText("open", path, errno)};
  struct stat status;
  if (::fstat(file.get(), &status) != 0) return Error{fileErrorText("open", path, errno)};
  // A run opens the file for writing too, which a directory refuses.
  if (S_ISDIR(status.st_mode)) return Error{fileErrorText("open", path, EISDIR)};
  if (!S_ISREG(status.st_mode)) return Error{"open " + path + ": not a regular file"};
  Result<bool> ours = beginsAsAStateFile(file.get(), path);
  if (!ours) return ours.error();
  if (!ours.value()) return Error{path + ": not a republish state file"};
  Result<std::string> content = readToEnd(file.get(), path);
  if (!content) return content.error();
  std::vector<StateEntry> entries;
  eachEntry(content.value(), path, unreadable,
            [&](StateEntry entry) { entries.push_back(std::move(entry)); });
  return entries;
}

Result<StateFile> StateFile::open(const std::string& path,
                                  const std::function<void(const std::string&)>& unreadable) {
  // Each turn of the loop is another run's rewrite landing while this one waited; a file system
  // whose stat and fstat never agree (old overlay mounts) ends it after a bound, as if they did.
  constexpr int kMostTurns = 100;
  Fd file;
  std::string target;
  bool locked = false;
  for (int turn = 1;; ++turn) {
    Result<std::string> followed = followLinks(path);
    if (!followed) return followed.error();
    target = std::move(followed).value();
    // Read and append through one descriptor: reads start at the beginning, writes go to the end.
    Result<Fd> opened = openOrCreate(path, target);
    if (!opened) return opened.error();
    file = std::move(opened).value();
    struct stat status;
    if (::fstat(file.get(), &status) != 0) return Error{fileErrorText("open", path, errno)};
    // A FIFO would hand the entries to whoever reads it and keep none.
    if (!S_ISREG(status.st_mode)) return Error{"open " + path + ": not a regular file"};
    Result<bool> lock = lockFile(file.get(), path);
    if (!lock) return lock.error();
    locked = lock.value();
    // The run that held the lock may have renamed its rewrite over the path before giving the
    // lock up: the file locked here is then no longer the state file, and the new one is.
    struct stat named;
    if (!locked || turn == kMostTurns ||
        (::stat(path.c_str(), &named) == 0 && sameFile(named, status)))
      break;
  }
  if (locked) removeStaleRewriteTemporaries(target);

  Result<bool> ours = beginsAsAStateFile(file.get(), path);
  if (!ours) return ours.error();
  // Rewriting it would destroy what it holds: the image list, a log, a newer version's state.
  if (!ours.value()) return Error{path + ": not a republish state file"};
  Result<std::string> content = readToEnd(file.get(), path);
  if (!content) return content.error();

  StateFile state(path, std::move(target), std::move(file));
  const std::string& text = content.value();
  if (text.empty()) {
    if (Status started = state.write(std::string(kStateFormatLine) + "\n"); !started)
      return started.error();
    return state;
  }
  state.cutShort_ = eachEntry(text, path, unreadable, [&](StateEntry entry) {
    std::string reference = entry.reference;
    state.latest_.insert_or_assign(std::move(reference), std::move(entry));
  });
  return state;
}

Result<StateEntries> readStateFile(const std::string& path,
                                   const std::function<void(const std::string&)>& unreadable) {
  Result<std::vector<StateEntry>> entries = readStateEntries(path, unreadable);
  if (!entries) return entries.error();
  StateEntries latest;
  for (StateEntry& entry : entries.value()) {
    std::string reference = entry.reference;
    latest.insert_or_assign(std::move(reference), std::move(entry));
  }
  return latest;
}

const StateEntry* StateFile::find(std::string_view reference) const {
  auto found = latest_.find(reference);
  return found == latest_.end() ? nullptr : &found->second;
}

Status StateFile::append(const StateEntry& entry) {
  latest_.insert_or_assign(entry.reference, entry);
  std::string line = cutShort_ ? "\n" : "";
  line.append(encodeStateEntry(entry)).push_back('\n');
  return write(line);
}

Status StateFile::write(std::string_view bytes) {
  size_t written = 0;
  int error = writeAll(file_.get(), bytes, &written);
  // A write cut short (a full disk, a file-size limit) leaves part of a line, which the next
  // entry must not be glued to; one that wrote nothing leaves the file as it was.
  if (written > 0) cutShort_ = bytes[written - 1] != '\n';
  if (error != 0) return Error{fileErrorText("write", path_, error)};
  return {};
}

Status StateFile::compact() {
  std::string content = std::string(kStateFormatLine) + "\n";
  for (const auto& [reference, entry] : latest_) content.append(encodeStateEntry(entry)) += '\n';

  struct stat old;
  if (::fstat(file_.get(), &old) != 0) {
    old = {};
    old.st_uid = ::geteuid();
    old.st_gid = ::getegid();
    old.st_mode = kNewFileMode;
  }
  // Beside the file itself, not beside a link to it: the rename must replace the file the link
  // names, so that a state file linked into a cache keeps the cache current.
  std::string temporary = rewriteTemplate(target_);
  Fd file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) return Error{fileErrorText("write", path_, errno)};
  int error = writeReplacement(file.get(), old, content);
  if (int closed = file.close(); error == 0) error = closed;
  if (error == 0 && ::rename(temporary.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return Error{fileErrorText("write", path_, error)};
  }
  error = syncDirectoryOf(target_);
  // Given up only now: a run waiting for the lock reads the file whole and on disk.
  file_.reset();
  if (error != 0) return Error{fileErrorText("write", path_, error)};
  return {};
}

}  // namespace republish
