#include "run/skip_decision.h"

#include "run/dockerfile.h"

namespace republish {

bool builtFromThisSource(const StateEntry* recorded, const TagBuild& build,
                         const std::optional<std::string>& sourceDigest) {
  return recorded != nullptr && sourceDigest && recorded->source == build.source &&
         recorded->platforms == build.platforms && recorded->sourceDigest == *sourceDigest;
}

bool upToDate(const StateEntry* recorded, const TagBuild& build,
              const std::optional<std::string>& sourceDigest,
              const std::optional<std::string>& targetDigest) {
  return builtFromThisSource(recorded, build, sourceDigest) && targetDigest &&
         recorded->pushedDigest == *targetDigest;
}

std::string pinnedDockerfileContent(const TagBuild& build,
                                    const std::optional<std::string>& sourceDigest) {
  if (!sourceDigest) return build.dockerfileContent;
  return dockerfileContent(build.source, build.tag + "@" + *sourceDigest);
}

StateEntry builtEntry(const TagBuild& build, std::string sourceDigest, std::string pushedDigest) {
  return StateEntry{build.reference, build.source, build.platforms, std::move(sourceDigest),
                    std::move(pushedDigest)};
}

}  // namespace republish
