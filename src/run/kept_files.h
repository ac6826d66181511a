// The files a run must never write a Dockerfile over: its own build log, the image list and, with
// --skip-unchanged, its state file. A name and a tag can clean down to either ("y" and
// "x/../images.yaml" give "images.yaml"); writing the Dockerfile would truncate the file and
// removing it after the build would delete it. Nor may the state file be one of the other two:
// its rewrite would replace it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace republish {

struct KeptFiles {
  std::string buildLog;        // the run's log, "build_<YYYYMMDD>.log"
  std::string imageList;       // the list the run was read from, "images.yaml"
  std::string stateFile = {};  // the state file as named on the command line; empty for none
};

// Why no Dockerfile may be written at the cleaned path `dockerfilePath`, worded as a failed
// opening ("open images.yaml: refusing to overwrite the image list"), or nothing when it may.
// Paths are compared as files: the same path once cleaned lexically ("./republish.state" is
// "republish.state"), or, when both exist, the same device and inode (a link to the file).
std::optional<std::string> overwriteRefusal(std::string_view dockerfilePath, const KeptFiles& kept);

// Why `statePath` may not be used as the state file, compared with the log and the list as
// above ("images.yaml: refusing to use the image list", "... the build log"), or nothing when it
// may. `kept.stateFile` plays no part.
std::optional<std::string> stateFileRefusal(const std::string& statePath, const KeptFiles& kept);

// Why an account of the run (the report, the metrics file) may not be written at `path`, compared
// as above ("<path>: refusing to overwrite the image list", "... the build log", "... the state
// file"), or nothing when it may. The state file counts only when the run has one.
std::optional<std::string> outputFileRefusal(const std::string& path, const KeptFiles& kept);

}  // namespace republish
