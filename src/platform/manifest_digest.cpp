#include "platform/manifest_digest.h"

#include <algorithm>

namespace republish {

namespace {

constexpr std::string_view kDigestPrefix = "sha256:";
constexpr size_t kHexDigits = 64;

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

bool isManifestDigest(std::string_view text) {
  if (!text.starts_with(kDigestPrefix)) return false;
  std::string_view hex = text.substr(kDigestPrefix.size());
  return hex.size() == kHexDigits && std::all_of(hex.begin(), hex.end(), isLowerHex);
}

}  // namespace republish
