// Running one child process to its end.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace republish {

// Starts the program at `path` with `arguments` (its own name first) and the null-terminated
// `envp`, reading from the null device and writing to the tool's own standard output and error,
// and waits for it. Succeeds when it exits with status 0; otherwise the error says how it ended
// ("exit status 1", "signal: killed") or why it could not start ("fork/exec <path>: <reason>").
// An argument holding a NUL byte is refused before anything is opened or started.
Status runProcess(const std::string& path, const std::vector<std::string>& arguments,
                  char* const* envp);

}  // namespace republish
