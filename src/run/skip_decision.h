// Whether a tag can be left as it is: the state says which source content was last built for its
// published reference and what was pushed there, the lookups say what source and target hold now.
// Pure: the lookups and the state file are the build loop's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "run/tag_build.h"
#include "state/state_entry.h"

namespace republish {

// Whether the state's entry for the tag's published reference (`recorded`, nothing when there is
// none) was built from this very source content: the same source reference, the same platforms,
// and the source digest looked up now. Only then is the target worth looking up. An unknown
// source digest is never the same.
bool builtFromThisSource(const StateEntry* recorded, const TagBuild& build,
                         const std::optional<std::string>& sourceDigest);

// Whether the tag may be skipped: built from this source, and the target still holds what was
// pushed then. An unknown target digest (a target removed, a registry that would not say) is
// built again.
bool upToDate(const StateEntry* recorded, const TagBuild& build,
              const std::optional<std::string>& sourceDigest,
              const std::optional<std::string>& targetDigest);

// The Dockerfile of a tag whose source digest is known names it too, "FROM
// <source>:<tag>@<digest>", so that what is recorded is exactly what was built; without one it is
// the plain FROM line.
std::string pinnedDockerfileContent(const TagBuild& build,
                                    const std::optional<std::string>& sourceDigest);

// The state's entry for a tag built from `sourceDigest` whose target then held `pushedDigest`.
StateEntry builtEntry(const TagBuild& build, std::string sourceDigest, std::string pushedDigest);

}  // namespace republish
