// The state file: which source digest each published reference was last built from, and what was
// pushed there, so that a run with --skip-unchanged can leave alone what has not changed. Kept the
// way a build journal is: each entry appended with one write as its tag finishes, so that a run
// killed half-way leaves whole entries and keeps every tag it finished; the latest entry of a
// reference wins when reading; and the file is rewritten once at the end with only those.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fd.h"
#include "platform/result.h"
#include "state/state_entry.h"

namespace republish {

// The first line of the file: its format and the version of that format.
inline constexpr std::string_view kStateFormatLine = "republish-state 1";

// Where --skip-unchanged keeps its state when --state-file does not say.
inline constexpr std::string_view kDefaultStatePath = "republish.state";

// Every entry of the state file at `path` in file order, the older of one reference's entries
// included, for a reader that only looks: nothing is locked, created or written. A file that does
// not exist holds no entries. Unreadable lines and the reasons the file cannot be used are worded
// as StateFile::open words them. Without the lock a run's rewrite is seen whole or not at all,
// since it is renamed into place; only an entry being appended at that very moment could show as
// a line cut short.
Result<std::vector<StateEntry>> readStateEntries(
    const std::string& path, const std::function<void(const std::string&)>& unreadable);

// The entries of a state file, the latest of each published reference.
using StateEntries = std::map<std::string, StateEntry, std::less<>>;

// The same entries, the latest of each reference only, as StateFile::open() keeps them.
Result<StateEntries> readStateFile(const std::string& path,
                                   const std::function<void(const std::string&)>& unreadable);

class StateFile {
 public:
  // Opens the state file at `path` for the run, which holds it locked until the rewrite: runs in
  // other directories pointing at one state file take turns with it, each waiting for the lock
  // until the run before it has rewritten the file, so that each reads what the others recorded.
  // A symbolic link at `path` is followed: its file is the one read, locked and rewritten. A
  // missing file is created with the format line, and so are its missing directories (0755 before
  // the umask); temporaries that a rewrite killed half-way left beside it are removed.
  //
  // A line that cannot be read is passed over: its error record's message ("Error reading state
  // file <path> line <n>: <reason>") goes to `unreadable` and the rest of the file is still read.
  // The error says why the file cannot be used: "open <path>: <reason>", or "<path>: not a
  // republish state file" for a file whose first line is not the format line (another program's
  // file, another version's, one saved with CRLF line ends), which is neither read nor written.
  static Result<StateFile> open(const std::string& path,
                                const std::function<void(const std::string&)>& unreadable);

  StateFile(StateFile&&) = default;
  StateFile& operator=(StateFile&&) = default;

  // The latest entry for the published reference, when there is one.
  const StateEntry* find(std::string_view reference) const;

  // Records `entry` as the reference's latest, and appends its line to the file with one write.
  // "write <path>: <reason>" when the write fails; the entry is kept for compact() all the same.
  Status append(const StateEntry& entry);

  // Rewrites the file with the format line and the latest entry of each reference, in the order
  // of their references: written whole to a temporary file beside it (see rewrite_temporary.h),
  // with the file's permission bits, owner and group (as far as the process may set them),
  // flushed to disk and renamed over it, and the directory flushed after, so that a reader finds
  // the old file or the new one and never a part, even after a power cut. "write <path>:
  // <reason>" names the state file whatever step failed. The file is not appended to afterwards,
  // and the lock is given up.
  Status compact();

 private:
  StateFile(std::string path, std::string target, Fd file)
      : path_(std::move(path)), target_(std::move(target)), file_(std::move(file)) {}

  Status write(std::string_view bytes);

  std::string path_;    // as named, for the error texts
  std::string target_;  // the file itself, once the links at `path_` are followed
  Fd file_;             // open for reading and appending, and locked
  StateEntries latest_;
  // The file ends in part of a line: the next entry starts on a line of its own.
  bool cutShort_ = false;
};

}  // namespace republish
