// Where a path leads when it names a symbolic link.
#pragma once

#include <string>

#include "platform/result.h"

namespace republish {

// `path` with the symbolic links at its last element followed, one after another, to a path that
// is no link: what such a link names, joined to the link's own directory when it is relative. The
// file there need not exist (a dangling link leads to the path it names). Links among the
// directories on the way are left to the kernel: they lead to the same file whichever way it is
// named. "open <path>: too many levels of symbolic links" after 40 links, as the kernel counts.
Result<std::string> followLinks(const std::string& path);

}  // namespace republish
