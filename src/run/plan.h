// The plan of a dry run that skips unchanged tags: what a run started now would do with each tag,
// found out by asking exactly what that run would ask, and decided by the same steps.
#pragma once

#include <string>
#include <vector>

#include "image_list/config.h"
#include "platform/clock.h"
#include "run/build_clients.h"
#include "run/planned_tag.h"
#include "state/state_file.h"

namespace republish {

struct Plan {
  // Every tag of the list, in list order: built or up to date, why, and from which digests.
  std::vector<PlannedTag> tags;
  // Beside each tag a run would build, the Dockerfile it would write for it: pinned to the source
  // digest when one is known. Empty beside a tag up to date.
  std::vector<std::string> dockerfileContents;
};

// Plans every tag of `config` against the state's entries `recorded`: each tag's TagSteps, as a
// run makes them, asks for its lookups, which `clients` answer as a run's would (the same
// arguments; a lookup that cannot start is no answer), and the first step that is no lookup is
// what a run would do: a build, or a skip as up to date. Up to `jobs` tags look up at once, taken
// in list order. Starts nothing but lookups and writes nothing. Throws std::bad_alloc when memory
// runs out.
Plan planTags(const Config& config, const StateEntries& recorded, int jobs, BuildClients& clients,
              Clock& clock);

}  // namespace republish
