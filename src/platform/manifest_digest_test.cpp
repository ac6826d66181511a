#include "platform/manifest_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(ManifestDigest, OnlySha256AndSixtyFourLowercaseHexDigitsIsADigest) {
  const std::string hex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(isManifestDigest("sha256:" + hex));

  const std::string notDigests[] = {
      "",
      "sha256:",
      "sha256:" + hex.substr(1),         // 63 digits
      "sha256:" + hex + "0",             // 65 digits
      "sha256:" + std::string(64, 'A'),  // uppercase
      "sha256:" + hex.substr(1) + "g",   // not hexadecimal
      "SHA256:" + hex,                   // the algorithm in capitals
      "sha512:" + hex,                   // another algorithm
      hex,                               // no algorithm
      " sha256:" + hex,                  // anything before
      "sha256:" + hex + "\n",            // or after
      "docker.io/library/alpine@sha256:" + hex,
  };
  for (const std::string& text : notDigests) EXPECT_FALSE(isManifestDigest(text)) << text;
}

}  // namespace
}  // namespace republish
