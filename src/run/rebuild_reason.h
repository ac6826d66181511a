// Why a tag of a run that skips unchanged tags is built, in words an operator reads in the plan
// and the report alike. The first of these that holds is the reason: no entry for the published
// reference, another source reference, other platforms, a source digest nobody could tell, another
// source digest, and last a target that no longer holds what was pushed there.
#pragma once

#include <optional>
#include <string>

#include "run/tag_build.h"
#include "state/state_entry.h"

namespace republish {

// `recorded` is the state's entry for the tag's published reference, when it has one;
// `sourceDigest` the source's digest as looked up (or pinned) now, when one is known. The last
// reason is the one left when everything the state says still holds: the target was looked up and
// answered anything but the digest recorded as pushed.
std::string rebuildReason(const TagBuild& build, const std::optional<StateEntry>& recorded,
                          const std::optional<std::string>& sourceDigest);

}  // namespace republish
