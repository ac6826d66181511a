#include "run/rebuild_reason.h"

namespace republish {

std::string rebuildReason(const TagBuild& build, const std::optional<StateEntry>& recorded,
                          const std::optional<std::string>& sourceDigest) {
  if (!recorded) return "not published by this tool before";
  if (recorded->source != build.source)
    return "source reference changed from " + recorded->source + " to " + build.source;
  if (recorded->platforms != build.platforms)
    return "platforms changed from " + recorded->platforms + " to " + build.platforms;
  if (!sourceDigest) return "source digest unknown";
  if (recorded->sourceDigest != *sourceDigest)
    return "source changed from " + recorded->sourceDigest + " to " + *sourceDigest;
  return "target no longer holds " + recorded->pushedDigest;
}

}  // namespace republish
