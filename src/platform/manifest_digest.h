// The one form of a manifest digest the tool knows, shared by what reads digests from the registry
// (a lookup's answer, a build's report, the state file) and what reads them from the list (a pin).
#pragma once

#include <string_view>

namespace republish {

// Whether `text` is a manifest digest as the registries give them: "sha256:" and 64 lowercase
// hexadecimal digits, nothing before or after.
bool isManifestDigest(std::string_view text);

}  // namespace republish
