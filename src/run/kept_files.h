// The files a run must never write a Dockerfile over: its own build log, the image list and, with
// --skip-unchanged, its state file. A name
// and a tag can clean down to either ("y" and "x/../images.yaml" give "images.yaml"); writing the
// Dockerfile would truncate the file and removing it after the build would delete it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace republish {

struct KeptFiles {
  std::string buildLog;   // the run's log, "build_<YYYYMMDD>.log"
  std::string imageList;  // the list the run was read from, "images.yaml"
  std::string stateFile = {};  // the state file as named on the command line; empty for none
};

// Why no Dockerfile may be written at the cleaned path `dockerfilePath`, worded as a failed
// opening ("open images.yaml: refusing to overwrite the image list"), or nothing when it may. The
// paths are compared as written: both files are named relative to the working directory, and a
// Dockerfile's path is cleaned lexically.
std::optional<std::string> overwriteRefusal(std::string_view dockerfilePath, const KeptFiles& kept);

}  // namespace republish
