// What a run is asked to do beyond the list: how it builds, what it shows on the terminal, and
// whether it skips what has not changed. The command line fills these in; nothing else reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace republish {

// How a run builds: how many clients at once, how often a failed build is tried again, and how
// long it waits before the first of those tries.
struct BuildSettings {
  int jobs = 1;
  int retries = 0;
  int64_t firstRetryDelayNanoseconds = 10 * kNanosecondsPerSecond;
};

// What a run shows on the terminal. By default nothing of its own: the clients write there as
// they go, and the run says what it has to say in the log alone.
struct RunDisplay {
  bool outputSync = false;  // each client's output and error shown whole once it has ended
  bool verbose = false;     // every line written to the log, on standard error too
};

struct RunSettings {
  BuildSettings build;
  RunDisplay display;
  // With a state file, a tag whose source and target still hold what the file says was last
  // built and pushed is skipped; without one every tag is built.
  std::optional<std::string> stateFile;
  // Where the run's report goes (--report), written whole at its end; nothing for none.
  std::optional<std::string> report = {};
  // Where the run's gauges go for a metrics collector, written when the builds start and at the
  // end; nowhere without one.
  std::optional<std::string> metricsFile = {};
};

}  // namespace republish
