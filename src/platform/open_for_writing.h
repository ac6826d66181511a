// Opening a file the tool writes into: the build log, a Dockerfile.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

// Opens `path` write-only with `flags` besides (O_APPEND | O_CREAT, O_CREAT | O_TRUNC) and
// `mode` for a new file, close-on-exec. Never waits in open: a FIFO or a socket at `path` is
// refused with "open <path>: not a regular file", since opening a FIFO waits for a reader for
// ever and what is written into one reaches whoever reads it, not a file. Any other file,
// character devices included (/dev/full), is opened; writes to it block as usual.
// "open <path>: <reason>" when opening fails.
Result<Fd> openForWriting(const std::string& path, int flags, mode_t mode);

}  // namespace republish
