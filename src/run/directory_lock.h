// One run at a time in a working directory.
#pragma once

#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

// Takes an exclusive lock on the working directory for as long as the returned descriptor is
// held. Two runs in one directory write and remove the same Dockerfiles, so one run's removal
// breaks the other's build (overlapping cron jobs); the second run is refused instead.
//
// Fails with "another run is in progress here" when another holder has the lock, and with
// "open .: <reason>" (or "flock .: <reason>") when the directory cannot be opened or locked for
// any other reason: a run that went on unlocked there could remove another run's Dockerfile in
// the middle of its build. Only where the file system itself cannot lock (ENOLCK, EOPNOTSUPP,
// EINVAL) is the descriptor returned empty and the run goes on unlocked, as runs did before they
// were locked.
//
// The lock is flock(2) on the directory's own descriptor (close-on-exec, so no client holds it),
// so no lock file appears, and the kernel releases it however the run ends.
Result<Fd> lockWorkingDirectory();

}  // namespace republish
