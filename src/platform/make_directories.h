// Making the directories a file is to go into, as `mkdir -p` does for the file's directory.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/result.h"

namespace republish {

// Makes the directory that `filePath` names its file in, and every missing directory above it,
// each with `mode` before the umask. A directory that is there already is no failure, nor is a
// file name with no directory part. "mkdir <directory>: <reason>" names the directory that could
// not be made.
Status makeParentDirectories(const std::string& filePath, mode_t mode);

}  // namespace republish
