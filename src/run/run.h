// One run of the tool, from opening the day's build log to its summary.
#pragma once

#include <string>

#include "run/build_scheduler.h"

namespace republish {

// Whether tags whose source and target still hold what was last built and pushed are skipped, and
// the state file that remembers it.
struct SkipSettings {
  bool skipUnchanged = false;
  std::string stateFile = "republish.state";
};

// Builds every tag of every image in images.yaml and records the outcome in the day's build
// log, with as many clients at once and as many retries as `settings` say, skipping unchanged tags
// when `skip` says so. Returns the process's
// exit status: 0 when the run wrote no error record, 1 when it wrote one, could not open the log
// at all, or ran out of memory even for an error record. Throws nothing.
int run(const BuildSettings& settings = {}, const SkipSettings& skip = {});

}  // namespace republish
