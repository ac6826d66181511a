// Reading a whole file into memory.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "platform/result.h"

namespace republish {

// The bytes of the open descriptor `fd` up to its end, but never more than `maxBytes` + 1, so
// that a caller with a limit can tell a file past it without reading all of it. Reads interrupted
// by a signal are repeated. "read <path>: <reason>" when reading fails.
Result<std::string> readToEnd(int fd, const std::string& path,
                              size_t maxBytes = std::numeric_limits<size_t>::max() - 1);

// The bytes of `path` up to its end, whatever its size. "open <path>: <reason>" when it cannot be
// opened, "read <path>: <reason>" when it opens but cannot be read (a directory, say).
Result<std::string> readWholeFile(const std::string& path);

}  // namespace republish
