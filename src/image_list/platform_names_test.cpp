#include "image_list/platform_names.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(PlatformNamesTest, NamesDockerDoesNotKnowWithTheSpellingMeant) {
  struct Case {
    const char* platform;
    const char* problem;  // nullptr: docker knows it
  } cases[] = {
      {"linux/amd64", nullptr},
      {"linux/arm/v7", nullptr},
      {"windows/amd64/10.0.17763", nullptr},  // any variant
      // Spellings docker normalises build as written.
      {"linux/x86_64", nullptr},
      {"linux/x86-64", nullptr},
      {"linux/aarch64", nullptr},
      {"linux/armhf", nullptr},
      {"linux/armel", nullptr},
      {"linux/i386", nullptr},
      // A variant run into the architecture, as uname and image repositories write it.
      {"linux/armv7", "unknown architecture 'armv7'; did you mean 'linux/arm/v7'?"},
      {"linux/armv6l", "unknown architecture 'armv6l'; did you mean 'linux/arm/v6'?"},
      {"linux/arm64v8", "unknown architecture 'arm64v8'; did you mean 'linux/arm64/v8'?"},
      {"linux/arm32v7", "unknown architecture 'arm32v7'; did you mean 'linux/arm/v7'?"},
      // A name cut short is completed to the shortest known one it begins.
      {"linux/amd", "unknown architecture 'amd'; did you mean 'linux/amd64'?"},
      {"win/amd64", "unknown OS 'win'; did you mean 'windows/amd64'?"},
      // A typo, kept with its variant.
      {"linux/amd46", "unknown architecture 'amd46'; did you mean 'linux/amd64'?"},
      {"lnux/arm64/v8", "unknown OS 'lnux'; did you mean 'linux/arm64/v8'?"},
      {"linx/armv7", "unknown OS 'linx' and architecture 'armv7'; did you mean 'linux/arm/v7'?"},
      // Nothing near, or more than one: no guess.
      {"linux/potato", "unknown architecture 'potato'"},
      {"linux/ab", "unknown architecture 'ab'"},
      {"linus/potato", "unknown OS 'linus' and architecture 'potato'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unknownPlatformNames(c.platform).value_or("(known)"),
              c.problem ? c.problem : "(known)")
        << c.platform;
  }
}

TEST(PlatformNamesTest, AnAliasNamesAKnownArchitecture) {
  for (const KnownPlatformName& known : knownPlatformNames()) {
    if (known.aliasOf.empty()) continue;
    std::string platform = "linux/" + std::string(known.aliasOf);
    EXPECT_EQ(unknownPlatformNames(platform), std::nullopt) << known.name;
  }
}

}  // namespace
}  // namespace republish
