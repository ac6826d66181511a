// The words for how a child process ended.
#pragma once

#include <string>

namespace republish {

// "killed", "segmentation fault", ... for the standard signals; "signal N" for any other number.
std::string signalName(int signalNumber);

// A status from waitpid(2): "exit status N" for an exit, "signal: <name>" for a signal, with
// " (core dumped)" when the system reports a core dump.
std::string describeWaitStatus(int status);

}  // namespace republish
