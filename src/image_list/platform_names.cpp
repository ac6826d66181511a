#include "image_list/platform_names.h"

#include <algorithm>
#include <vector>

#include "image_list/edit_distance.h"
#include "image_list/quoted_text.h"
#include "platform/ascii.h"

namespace republish {
namespace {

constexpr PlatformPart kOs = PlatformPart::kOs;
constexpr PlatformPart kArch = PlatformPart::kArchitecture;

// The operating systems and architectures of Go's GOOS and GOARCH lists, which the platforms
// of images follow, and the architecture spellings that docker normalises.
constexpr KnownPlatformName kKnownNames[] = {
    {"aix", kOs, ""},           {"android", kOs, ""},       {"darwin", kOs, ""},
    {"dragonfly", kOs, ""},     {"freebsd", kOs, ""},       {"hurd", kOs, ""},
    {"illumos", kOs, ""},       {"ios", kOs, ""},           {"js", kOs, ""},
    {"linux", kOs, ""},         {"nacl", kOs, ""},          {"netbsd", kOs, ""},
    {"openbsd", kOs, ""},       {"plan9", kOs, ""},         {"solaris", kOs, ""},
    {"wasip1", kOs, ""},        {"windows", kOs, ""},       {"zos", kOs, ""},
    {"386", kArch, ""},         {"amd64", kArch, ""},       {"amd64p32", kArch, ""},
    {"arm", kArch, ""},         {"armbe", kArch, ""},       {"arm64", kArch, ""},
    {"arm64be", kArch, ""},     {"loong64", kArch, ""},     {"mips", kArch, ""},
    {"mipsle", kArch, ""},      {"mips64", kArch, ""},      {"mips64le", kArch, ""},
    {"mips64p32", kArch, ""},   {"mips64p32le", kArch, ""}, {"ppc", kArch, ""},
    {"ppc64", kArch, ""},       {"ppc64le", kArch, ""},     {"riscv", kArch, ""},
    {"riscv64", kArch, ""},     {"s390", kArch, ""},        {"s390x", kArch, ""},
    {"sparc", kArch, ""},       {"sparc64", kArch, ""},     {"wasm", kArch, ""},
    {"x86_64", kArch, "amd64"}, {"x86-64", kArch, "amd64"}, {"aarch64", kArch, "arm64"},
    {"armhf", kArch, "arm/v7"}, {"armel", kArch, "arm/v6"}, {"i386", kArch, "386"},
};

// A name shorter than this is too little to complete.
constexpr size_t kShortestPrefix = 3;

bool isKnown(std::string_view name, PlatformPart part) {
  return std::any_of(
      std::begin(kKnownNames), std::end(kKnownNames),
      [&](const KnownPlatformName& known) { return known.part == part && known.name == name; });
}

// An architecture with its variant run into it, as uname and image repositories spell them:
// "armv7", "armv7l", "arm64v8", "arm32v6". Nothing for any other text.
std::optional<std::string> splitVariant(std::string_view arch) {
  size_t v = arch.rfind('v');
  if (v == std::string_view::npos || v == 0) return std::nullopt;
  std::string_view digits = arch.substr(v + 1);
  if (digits.ends_with('l')) digits.remove_suffix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit))
    return std::nullopt;
  std::string_view base = arch.substr(0, v);
  if (base == "arm32") base = "arm";
  if (!isKnown(base, kArch)) return std::nullopt;
  return std::string(base) + "/v" + std::string(digits);
}

// The known name of `part` that `typed` was most likely meant to be: the shortest one it begins
// ("amd" for "amd64"), or the only one a typo away ("linx" for "linux").
std::optional<std::string> nearestName(std::string_view typed, PlatformPart part) {
  std::string_view completed;
  TypoSuggestion typo(typed);
  for (const KnownPlatformName& known : kKnownNames) {
    if (known.part != part) continue;
    if (typed.size() >= kShortestPrefix && known.name.starts_with(typed) &&
        (completed.empty() || known.name.size() < completed.size())) {
      completed = known.name;
    }
    typo.consider(known.name);
  }
  if (!completed.empty()) return std::string(completed);
  return typo.only();
}

}  // namespace

std::span<const KnownPlatformName> knownPlatformNames() {
  return kKnownNames;
}

std::optional<std::string> unknownPlatformNames(std::string_view platform) {
  size_t slash = platform.find('/');
  size_t archEnd = platform.find('/', slash + 1);
  std::string_view os = platform.substr(0, slash);
  std::string_view arch = platform.substr(slash + 1, archEnd - (slash + 1));
  std::string_view variant =
      archEnd == std::string_view::npos ? std::string_view() : platform.substr(archEnd);
  bool osKnown = isKnown(os, kOs), archKnown = isKnown(arch, kArch);
  if (osKnown && archKnown) return std::nullopt;

  std::string text = "unknown ";
  if (!osKnown) text += "OS " + quotedText(os);
  if (!osKnown && !archKnown) text += " and ";
  if (!archKnown) text += "architecture " + quotedText(arch);

  std::optional<std::string> meantOs = osKnown ? std::string(os) : nearestName(os, kOs);
  std::optional<std::string> meantArch;
  if (archKnown) {
    meantArch = std::string(arch);
  } else if (variant.empty()) {
    meantArch = splitVariant(arch);
  }
  if (!meantArch) meantArch = nearestName(arch, kArch);
  if (meantOs && meantArch) {
    text +=
        "; did you mean " + quotedText(*meantOs + "/" + *meantArch + std::string(variant)) + "?";
  }
  return text;
}

}  // namespace republish
