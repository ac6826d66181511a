// The tool's exit statuses, the one thing cron jobs and pipelines read without opening the log.
#pragma once

namespace republish {

// A run that wrote no error record; help, the version or a dry run's script printed whole.
inline constexpr int kExitSuccess = 0;
// A run that wrote an error record or found no log to write to; output that could not be written.
inline constexpr int kExitFailure = 1;
// A command line the tool does not understand: nothing was done.
inline constexpr int kExitUsage = 2;
// A run that wrote no error record but put tags off because a registry's pull quota was spent:
// EX_TEMPFAIL, "try again later", which is what a scheduled job should do.
inline constexpr int kExitTryLater = 75;

}  // namespace republish
