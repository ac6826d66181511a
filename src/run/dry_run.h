// A dry run: what a run here would do, printed as a shell script instead of done.
#pragma once

#include <string>
#include <vector>

#include "image_list/config.h"
#include "run/planned_tag.h"
#include "run/run_settings.h"

namespace republish {

// What a dry run has to say, worked out before any of it is printed.
struct DryRunOutcome {
  // For standard output, whole; empty when the run would end before its builds.
  std::string script;
  // For standard error, in order, each without its line feed: the messages a run would log
  // without their timestamps.
  std::vector<std::string> errors;
  // The entries selected, and each of their tags in list order: what a run would do with it now.
  // Without a state file every tag would be built, for no reason given.
  Config list;
  std::vector<PlannedTag> tags;
  int exitStatus = 0;
};

// Loads the list and selects its entries the way a run does, and works out the script. When
// `settings` name a state file the script is a plan: the state file is read (never created,
// locked or written; a missing one is empty, one that cannot be read is reported and read as
// empty), and each tag's source and target are looked up as a run would, up to
// `settings.build.jobs` at once, so that a tag a run would skip is only named and a tag it would
// build says why, pinned as the run would pin it. Otherwise nothing is started at all. Writes no
// file. Exit status 1 when there is an error to say, or the list cannot be loaded, or an operand
// selects nothing.
DryRunOutcome workOutDryRun(const RunSettings& settings, const std::vector<std::string>& operands);

// workOutDryRun(), its errors printed on standard error and then its script on standard output,
// and the plan's report written when `settings` ask for one (PlanReport). Returns the exit
// status: also 1 when the script cannot be written whole or the report is refused or fails.
int dryRun(const RunSettings& settings, const std::vector<std::string>& operands);

}  // namespace republish
