// What the tool itself prints on its standard output and error, outside the log: help, the
// version, a dry run's script and --check's problems, and the messages of those.
#pragma once

#include <string_view>

namespace republish {

// The name every message and the help text use, whatever argv[0] says (a symbolic link, a path,
// a wrapper such as a memory checker).
inline constexpr std::string_view kProgramName = "republish";

// Writes `text` whole to standard output and returns the exit status: a reader that went away,
// or a full disk, must not pass for a complete script or help text, and is said on standard error
// ("republish: write error: <reason>").
int printOut(std::string_view text);

// Writes `text` to standard error; there is nowhere left to say that this failed.
void printError(std::string_view text);

}  // namespace republish
