// Finding a program on the executable search path, the way the run finds `docker`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/result.h"

namespace republish {

// Whether `candidate` names a program the effective user may run.
using ExecutableProbe = std::function<bool(const std::string& candidate)>;

// Searches `pathValue` (the value of PATH, or null when it is unset) for `name`, which holds no
// "/". The entries are split at ":", an empty one meaning the current directory; each candidate
// is the entry and the name joined and cleaned, and the first one `probe` accepts ends the search.
// A first find that is not an absolute path is refused rather than run: a relative entry would
// make the program that runs depend on the working directory, which here is the image list's.
Result<std::string> findExecutable(std::string_view name, const char* pathValue,
                                   const ExecutableProbe& probe);

// The probe's decision from what stat(2) found (symbolic links followed) and from the errno of
// faccessat(..., X_OK, AT_EACCESS), 0 when that allowed it. Where that test itself is refused
// (EPERM, ENOSYS: some sandboxes and old kernels), any execute bit in the mode has to do.
bool qualifiesAsExecutable(const struct stat& status, int accessErrno);

// The probe on the real file system.
bool isExecutableFile(const std::string& candidate);

// `name` found through the process's own PATH.
Result<std::string> lookPath(std::string_view name);

}  // namespace republish
