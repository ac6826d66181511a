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

class StateFile {
 public:
  // Opens `path` for appending, creating it with the format line when it is missing or empty, and
  // reads its entries. A line that cannot be read is passed over: its error record's message
  // ("Error reading state file <path> line <n>: <reason>") goes to `unreadable` and the rest of
  // the file is still read, except after a first line that names another format. The error says
  // why the file could not be opened or read ("open <path>: <reason>").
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
  // of their references: written whole to a temporary file beside it, with the file's permission
  // bits, and renamed over it, so that a reader finds the old file or the new one and never a
  // part. The file is not appended to afterwards.
  Status compact();

 private:
  StateFile(std::string path, Fd file) : path_(std::move(path)), file_(std::move(file)) {}

  Status write(std::string_view bytes);

  std::string path_;
  Fd file_;  // open for appending
  std::map<std::string, StateEntry, std::less<>> latest_;
  // The file ends in part of a line: the next entry starts on a line of its own.
  bool cutShort_ = false;
};

}  // namespace republish
