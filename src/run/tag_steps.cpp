#include "run/tag_steps.h"

#include "run/dockerfile.h"
#include "run/rebuild_reason.h"

namespace republish {

TagSteps TagSteps::buildEverything(TagBuild build) {
  return TagSteps(std::move(build), /*skipping=*/false, std::nullopt);
}

TagSteps TagSteps::skipUnchanged(TagBuild build, std::optional<StateEntry> recorded) {
  return TagSteps(std::move(build), /*skipping=*/true, std::move(recorded));
}

NextStep TagSteps::first() {
  if (build_.pinned()) sourceDigest_ = build_.digest;
  if (!skipping_) return buildNow();
  // A registry that counts a lookup as a pull is asked nothing it was told already.
  if (sourceDigest_) return afterSource();
  return lookUp(Waiting::kSourceLookup, LookUp::Of::kSource, build_.source + ":" + build_.tag);
}

NextStep TagSteps::afterLookup(const std::optional<std::string>& digest) {
  switch (waitingFor_) {
    case Waiting::kSourceLookup:
      sourceDigest_ = digest;
      return afterSource();
    case Waiting::kTargetLookup:
      // An unknown target (removed, or a registry that would not say) is built again.
      if (digest && *digest == recorded_->pushedDigest) {
        waitingFor_ = Waiting::kNothing;
        return Skip{*sourceDigest_, recorded_->pushedDigest};
      }
      return buildNow();
    case Waiting::kNothing:
    case Waiting::kBuild:
      break;
  }
  // No lookup was asked for: nothing more to do.
  waitingFor_ = Waiting::kNothing;
  return Done{};
}

NextStep TagSteps::afterBuild(bool built, const std::optional<std::string>& pushedDigest) {
  waitingFor_ = Waiting::kNothing;
  // What was pushed is worth recording only when it is known what it was built from, and what
  // the build itself says it pushed: the target looked up afterwards may hold someone else's push.
  if (!built || !skipping_ || !sourceDigest_ || !pushedDigest) return Done{};
  return Done{
      StateEntry{build_.reference, build_.source, build_.platforms, *sourceDigest_, *pushedDigest}};
}

// The same source reference for the same platforms, and the source digest looked up now: an
// unknown source digest is never the same.
bool TagSteps::builtFromThisSource() const {
  return recorded_ && sourceDigest_ && recorded_->source == build_.source &&
         recorded_->platforms == build_.platforms && recorded_->sourceDigest == *sourceDigest_;
}

// The target is worth asking about only when the state says what it should hold.
NextStep TagSteps::afterSource() {
  if (builtFromThisSource())
    return lookUp(Waiting::kTargetLookup, LookUp::Of::kTarget, build_.reference);
  return buildNow();
}

NextStep TagSteps::lookUp(Waiting what, LookUp::Of of, std::string reference) {
  waitingFor_ = what;
  return LookUp{of, std::move(reference)};
}

// A known source digest is named in the Dockerfile too, "FROM <source>:<tag>@<digest>", so that
// what is recorded is exactly what was built.
NextStep TagSteps::buildNow() {
  waitingFor_ = Waiting::kBuild;
  std::optional<std::string> reason;
  if (skipping_) reason = rebuildReason(build_, recorded_, sourceDigest_);
  if (!sourceDigest_) return Build{build_.dockerfileContent, std::move(reason)};
  return Build{dockerfileContent(build_.source, build_.tag + "@" + *sourceDigest_),
               std::move(reason)};
}

}  // namespace republish
