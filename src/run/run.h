// One run of the tool, from opening the day's build log to its summary.
#pragma once

#include <string>
#include <vector>

#include "run/build_scheduler.h"

namespace republish {

// What a run shows on the terminal. By default nothing of its own: the clients write there as
// they go, and the run says what it has to say in the log alone.
struct RunDisplay {
  bool outputSync = false;  // each client's output and error shown whole once it has ended
  bool verbose = false;     // every line written to the log, on standard error too
};

// Whether tags whose source and target still hold what was last built and pushed are skipped, and
// the state file that remembers it.
struct SkipSettings {
  bool skipUnchanged = false;
  std::string stateFile = "republish.state";
};

// Builds every tag of every image in images.yaml, or the entries `operands` select (see
// selectEntries), and records the outcome in the day's build log, with as many clients at once
// and as many retries as `settings` say, skipping unchanged tags when `skip` says so. An operand
// that selects nothing is an error record of its own, and nothing is built. Returns the process's
// exit status: 0 when the run wrote no error record, 1 when it wrote one, could not open the log
// at all, or ran out of memory even for an error record. Throws nothing.
int run(const BuildSettings& settings = {}, const std::vector<std::string>& operands = {},
        const RunDisplay& display = {}, const SkipSettings& skip = {});

}  // namespace republish
