#include "state/digest_answer.h"

#include "platform/manifest_digest.h"

namespace republish {

std::optional<std::string> digestAnswer(const Status& ended, std::string_view output) {
  if (!ended) return std::nullopt;
  if (output.ends_with('\n')) output.remove_suffix(1);
  if (!isManifestDigest(output)) return std::nullopt;
  return std::string(output);
}

}  // namespace republish
