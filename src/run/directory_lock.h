// One run at a time in a working directory.
#pragma once

#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

// Takes an exclusive lock on the working directory for as long as the returned descriptor is
// held. Two runs in one directory write and remove the same Dockerfiles, so one run's removal
// breaks the other's build (overlapping cron jobs); the second run is refused instead.
//
// Fails with "another run is in progress here" only when another holder has the lock. Where the
// directory cannot be opened or its file system cannot lock, the descriptor returned holds
// nothing and the run goes on unlocked, as runs did before they were locked.
//
// The lock is flock(2) on the directory's own descriptor (close-on-exec, so no client holds it),
// so no lock file appears, and the kernel releases it however the run ends.
Result<Fd> lockWorkingDirectory();

}  // namespace republish
