// The operating systems and architectures docker knows in a platform. Its --platform takes any
// os/arch text and a build for one it does not know fails only once the builder starts, or
// builds an image no machine pulls; the check names such a platform before the run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace republish {

enum class PlatformPart : uint8_t { kOs, kArchitecture };

struct KnownPlatformName {
  std::string_view name;
  PlatformPart part;
  // For a name docker turns into another before it builds ("aarch64"), what it turns it into
  // ("arm64"); empty for its own names. Either builds as written.
  std::string_view aliasOf;
};

// Every name known, operating systems first, each part in the order the manual page lists them.
std::span<const KnownPlatformName> knownPlatformNames();

// Why docker would not know `platform`, which has the form os/arch or os/arch/variant in
// lowercase letters, digits, '.', '_' and '-', or nothing when it would; with a "did you mean"
// when a known spelling is near: "unknown architecture 'armv7'; did you mean 'linux/arm/v7'?".
// The variant is not judged: its values depend on the architecture and grow with new CPUs.
std::optional<std::string> unknownPlatformNames(std::string_view platform);

}  // namespace republish
