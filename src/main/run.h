// One run of the tool, from opening the day's build log to its summary.
#pragma once

namespace republish {

// Returns the process's exit status.
int run();

}  // namespace republish
