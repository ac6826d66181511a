// Telling when a process waits for a lock, for the tests of runs that take turns with one file.
#pragma once

#include <sys/types.h>

namespace republish::test_support {

// Waits (a minute at most: the process may run under a memory checker) until process `pid` waits
// for an flock lock, as /proc/locks shows its waiters, or has ended (it may never have asked for
// one). True when it was seen waiting.
bool waitUntilWaitingForLock(pid_t pid);

}  // namespace republish::test_support
