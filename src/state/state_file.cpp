#include "state/state_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/read_file.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

namespace {

constexpr mode_t kNewFileMode = 0644;

// The bits a rewritten file keeps: those of the file it replaces.
mode_t permissionBits(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return kNewFileMode;
  return status.st_mode & 07777;
}

}  // namespace

Result<StateFile> StateFile::open(const std::string& path,
                                  const std::function<void(const std::string&)>& unreadable) {
  // Read and append through one descriptor: reads start at the beginning, writes go to the end.
  Fd file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode));
  if (!file.valid()) return Error{fileErrorText("open", path, errno)};
  struct stat status;
  if (fstat(file.get(), &status) != 0) return Error{fileErrorText("open", path, errno)};
  // A FIFO would hand the entries to whoever reads it and keep none.
  if (!S_ISREG(status.st_mode)) return Error{"open " + path + ": not a regular file"};
  Result<std::string> content = readToEnd(file.get(), path);
  if (!content) return content.error();

  StateFile state(path, std::move(file));
  const std::string& text = content.value();
  if (text.empty()) {
    if (Status started = state.write(std::string(kStateFormatLine) + "\n"); !started)
      return started.error();
    return state;
  }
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
      state.cutShort_ = true;
      problem(lineNumber + 1, "cut short");
      break;
    }
    if (lineNumber == 0) {
      if (line != kStateFormatLine) {
        // Another format, or another version: nothing in it can be trusted to mean what this
        // run would read into it.
        problem(1, "\"" + std::string(kStateFormatLine) + "\" expected");
        break;
      }
      continue;
    }
    Result<StateEntry> entry = decodeStateEntry(line);
    if (!entry) {
      problem(lineNumber + 1, entry.error().text);
      continue;
    }
    std::string reference = entry.value().reference;
    state.latest_.insert_or_assign(std::move(reference), std::move(entry).value());
  }
  return state;
}

const StateEntry* StateFile::find(std::string_view reference) const {
  auto found = latest_.find(reference);
  return found == latest_.end() ? nullptr : &found->second;
}

Status StateFile::append(const StateEntry& entry) {
  latest_.insert_or_assign(entry.reference, entry);
  std::string line = cutShort_ ? "\n" : "";
  line.append(encodeStateEntry(entry)).push_back('\n');
  Status written = write(line);
  if (written) cutShort_ = false;
  return written;
}

Status StateFile::write(std::string_view bytes) {
  if (int error = writeAll(file_.get(), bytes)) return Error{fileErrorText("write", path_, error)};
  return {};
}

Status StateFile::compact() {
  std::string content = std::string(kStateFormatLine) + "\n";
  for (const auto& [reference, entry] : latest_) content.append(encodeStateEntry(entry)) += '\n';

  std::string temporary = path_ + ".XXXXXX";
  Fd file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.valid()) return Error{fileErrorText("open", temporary, errno)};
  int error = fchmod(file.get(), permissionBits(file_.get())) != 0 ? errno : 0;
  if (error == 0) error = writeAll(file.get(), content);
  if (int closed = file.close(); error == 0) error = closed;
  if (error != 0) {
    unlink(temporary.c_str());
    return Error{fileErrorText("write", temporary, error)};
  }
  if (rename(temporary.c_str(), path_.c_str()) != 0) {
    error = errno;
    unlink(temporary.c_str());
    return Error{"rename " + temporary + " " + path_ + ": " + reasonText(error)};
  }
  file_.reset();
  return {};
}

}  // namespace republish
