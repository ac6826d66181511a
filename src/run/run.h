// One run of the tool, from opening the day's build log to its summary.
#pragma once

#include <string>
#include <vector>

#include "run/run_settings.h"

namespace republish {

// Builds every tag of every image in images.yaml, or the entries `operands` select (see
// selectEntries), and records the outcome in the day's build log, with as many clients at once
// and as many retries as `settings` say, skipping unchanged tags when they name a state file. An
// operand that selects nothing is an error record of its own, and nothing is built. Returns the
// process's exit status: 0 when the run wrote no error record, 1 when it wrote one, could not open the log
// at all, or ran out of memory even for an error record. Throws nothing.
int run(const RunSettings& settings = {}, const std::vector<std::string>& operands = {});

}  // namespace republish
