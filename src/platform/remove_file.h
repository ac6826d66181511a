// Removing a Dockerfile: as a file, or, failing that, as an empty directory.
#pragma once

#include <string>

#include "platform/result.h"

namespace republish {

// Which of the two failures explains a failed removal: the directory attempt's, unless that
// only says the path is no directory, in which case the file attempt's says more.
int removalErrno(int unlinkErrno, int rmdirErrno);

// Unlinks `path`, or removes it as an empty directory when that fails. "remove <path>: <reason>".
Status removePath(const std::string& path);

// The same, except that a path that names nothing is no failure: for a file that may or may not
// have been left behind.
Status removeIfPresent(const std::string& path);

}  // namespace republish
