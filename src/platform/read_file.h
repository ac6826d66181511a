// Reading a whole file into memory.
#pragma once

#include <string>

#include "platform/result.h"

namespace republish {

// The bytes of `path` up to its end, whatever its size. "open <path>: <reason>" when it cannot be
// opened, "read <path>: <reason>" when it opens but cannot be read (a directory, say).
Result<std::string> readWholeFile(const std::string& path);

}  // namespace republish
