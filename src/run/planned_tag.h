// What a dry run says a run would do now with one tag: build it or leave it as it is, and, when
// it looked, why and from which digests.
#pragma once

#include <optional>
#include <string>

namespace republish {

struct PlannedTag {
  // A run would skip it (only ever with --skip-unchanged); else a run would build it.
  bool upToDate = false;
  // Why a run would build it, with --skip-unchanged.
  std::optional<std::string> reason;
  // The source digest looked up now, when one is known: a run would pin the build to it.
  std::optional<std::string> sourceDigest;
  // For a tag up to date, the digest its target holds.
  std::optional<std::string> pushedDigest;
};

}  // namespace republish
