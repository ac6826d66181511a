// What a run does for one tag of the list, described once: the run does it, the dry run prints it,
// and neither can say something the other would not do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image_list/config.h"

namespace republish {

// One tag's build. The Dockerfile is written before the first attempt, built by the client with
// `arguments`, and removed once a build has succeeded and only then: a tag that failed for good
// keeps its Dockerfile, so that its build can be repeated by hand.
struct TagBuild {
  std::string name;               // the image's Name: the log texts and the Dockerfile's name
  std::string tag;                // the tag text, in the source and the published reference
  std::string source;             // From, or Name when From is empty; only the FROM line uses it
  std::string dockerfilePath;     // cleaned, as written, passed to the client and removed
  std::string dockerfileContent;  // the one FROM line, naming the pinned digest when there is one
  std::string digest;             // the tag's Digest as the list gives it; empty when not pinned
  std::string platforms;          // the Platforms joined with ","
  std::string reference;          // where the build is pushed: "<target>/<name>:<tag>"
  std::vector<std::string> arguments;  // the client's argv, its own name first

  // Whether the tag is pinned to a well-formed digest: the source digest it is built from.
  bool pinned() const;
  // Why the tag is not built at all, when its Digest is one no build could be pinned to:
  // "invalid digest '<value>'". Guessing the source instead would publish something the list
  // does not name.
  std::optional<std::string> pinRefusal() const;

  // The error records of the tag, from the reason of the failure.
  std::string generateError(std::string_view reason) const;
  std::string buildError(std::string_view reason) const;
  std::string deleteError(std::string_view reason) const;
};

TagBuild describeTag(const Config& config, const Image& image, const Tag& tag);

}  // namespace republish
