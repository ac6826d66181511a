// The client's answer to "which manifest does this reference name": a digest, or nothing known.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace republish {

// The digest a lookup client answered with: it ended with status 0 (`ended` is success) and
// printed exactly one line holding a manifest digest, its line feed optional. Anything else (a
// failure, no output, a warning line, a digest of another algorithm) is nothing: an answer the
// run does not understand must never let a tag be skipped.
std::optional<std::string> digestAnswer(const Status& ended, std::string_view output);

}  // namespace republish
