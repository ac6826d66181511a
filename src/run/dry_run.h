// A dry run: what a run here would do, printed as a shell script instead of done.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace republish {

// Loads the list and selects its entries the way a run does and prints the script on standard
// output; or, when the list cannot be loaded or an operand selects nothing, the messages a run
// would log, on standard error. Returns the exit status. Starts nothing and writes no file but the
// plan's report at `report`, when one is asked for (PlanReport).
int dryRun(const std::vector<std::string>& operands,
           const std::optional<std::string>& report = std::nullopt);

}  // namespace republish
