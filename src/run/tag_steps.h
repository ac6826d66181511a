// What a tag does next, decided apart from the loop that does it. Without a state file a tag is
// built and then over. With one, its source is looked up first; only when the state's entry was
// built from that very source content is the target looked up too, and a target that still holds
// what was pushed then leaves the tag skipped. A tag pinned in the list needs no source lookup: its
// pin is its source digest. Anything else is built, pinned to the source digest
// when one is known, and the digest the build itself reports having pushed is recorded. Pure: the
// lookups, the builds and the state file are the loop's business.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "run/tag_build.h"
#include "state/state_entry.h"

namespace republish {

// Start a lookup of which manifest `reference` names now, and come back with its answer.
struct LookUp {
  enum class Of { kSource, kTarget };
  Of of;
  std::string reference;
};

// Write the Dockerfile with `dockerfileContent` and build it; come back with how it ended. A tag
// of a run that skips unchanged tags says why it is built; any other tag is simply built.
struct Build {
  std::string dockerfileContent;
  std::optional<std::string> reason;
};

// The tag is up to date: its skip record names the source digest its target was built from, and
// `pushedDigest` is what the target still holds.
struct Skip {
  std::string sourceDigest;
  std::string pushedDigest;
};

// The tag is over; `entry`, when there is one, is what the state file records for it.
struct Done {
  std::optional<StateEntry> entry;
};

using NextStep = std::variant<LookUp, Build, Skip, Done>;

class TagSteps {
 public:
  // A tag of a run that builds everything: Build, then Done.
  static TagSteps buildEverything(TagBuild build);

  // A tag of a run that skips unchanged tags. `recorded` is the state's entry for the tag's
  // published reference, when it has one.
  static TagSteps skipUnchanged(TagBuild build, std::optional<StateEntry> recorded);

  // The tag, for its records.
  const TagBuild& tagBuild() const { return build_; }

  // The tag's first step.
  NextStep first();

  // After the lookup asked for: `digest` is its answer, nothing when it is unknown (the client
  // failed, answered something else, or could not be started).
  NextStep afterLookup(const std::optional<std::string>& digest);

  // After the build asked for has ended for good, built or not; `pushedDigest` is the digest the
  // build reported having pushed, nothing when it reported none.
  NextStep afterBuild(bool built, const std::optional<std::string>& pushedDigest);

  // Whether the step under way is a build rather than a lookup.
  bool building() const { return waitingFor_ == Waiting::kBuild; }
  // Whether it is the lookup of the source: the pull quota that matters is the source's.
  bool lookingUpSource() const { return waitingFor_ == Waiting::kSourceLookup; }

  // The source's digest once looked up, when the answer was one, or the tag's pin: what a build is
  // pinned to.
  const std::optional<std::string>& sourceDigest() const { return sourceDigest_; }

 private:
  enum class Waiting { kNothing, kSourceLookup, kTargetLookup, kBuild };

  TagSteps(TagBuild build, bool skipping, std::optional<StateEntry> recorded)
      : build_(std::move(build)), skipping_(skipping), recorded_(std::move(recorded)) {}

  bool builtFromThisSource() const;
  NextStep afterSource();
  NextStep lookUp(Waiting what, LookUp::Of of, std::string reference);
  NextStep buildNow();

  TagBuild build_;
  bool skipping_;
  std::optional<StateEntry> recorded_;
  Waiting waitingFor_ = Waiting::kNothing;
  // The pin, or once looked up, when the answer was a digest.
  std::optional<std::string> sourceDigest_;
};

}  // namespace republish
