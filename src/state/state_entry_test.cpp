#include "state/state_entry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace republish {
namespace {

const std::string kSourceDigest = "sha256:" + std::string(64, 'a');
const std::string kPushedDigest = "sha256:" + std::string(64, 'b');

TEST(StateEntry, UsualReferencesReadAsTheyAre) {
  StateEntry entry{"registry.example:5000/team/app:1.2-rc", "docker.io/library/alpine",
                   "linux/amd64,linux/arm64/v8", kSourceDigest, kPushedDigest};
  EXPECT_EQ(encodeStateEntry(entry),
            "registry.example:5000/team/app:1.2-rc docker.io/library/alpine "
            "linux/amd64,linux/arm64/v8 " +
                kSourceDigest + " " + kPushedDigest);
  EXPECT_EQ(decodeStateEntry(encodeStateEntry(entry)).value(), entry);
}

TEST(StateEntry, EveryByteOfEveryFieldRoundTripsOnOneLine) {
  std::string everyByte;
  for (int byte = 0; byte < 256; ++byte) everyByte.push_back(static_cast<char>(byte));
  StateEntry entry{"r/" + everyByte, everyByte, "", kSourceDigest, kPushedDigest};
  std::string line = encodeStateEntry(entry);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // Spaces separate the fields and nothing else.
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 4);
  EXPECT_EQ(decodeStateEntry(line).value(), entry);
  EXPECT_EQ(encodeStateEntry({"a b%c", "", "", kSourceDigest, kPushedDigest}).substr(0, 9),
            "a%20b%25c");
}

TEST(StateEntry, ALineThatWasNotWrittenWholeIsRefusedWithItsReason) {
  const std::string digests = " " + kSourceDigest + " " + kPushedDigest;
  const std::pair<std::string, std::string> cases[] = {
      {"", "5 fields expected, 1 found"},
      {"r s p" + digests + " extra", "5 fields expected, 6 found"},
      {"r s" + digests, "5 fields expected, 4 found"},
      {"r%2 s p" + digests, "\"%\" not followed by two hexadecimal digits"},
      {"r%zz s p" + digests, "\"%\" not followed by two hexadecimal digits"},
      {"r\t s p" + digests, "a byte that is always escaped stands unescaped"},
      {"r s p " + kSourceDigest + " " + kPushedDigest.substr(0, 40),
       "a digest field holds no sha256 digest"},
      {"r s p " + kSourceDigest + " ", "a digest field holds no sha256 digest"},
  };
  for (const auto& [line, reason] : cases) {
    Result<StateEntry> decoded = decodeStateEntry(line);
    ASSERT_FALSE(decoded) << line;
    EXPECT_EQ(decoded.error().text, reason) << line;
  }
  // Lowercase escapes are read too, though never written.
  EXPECT_EQ(decodeStateEntry("a%2fb s p" + digests).value().reference, "a/b");
}

}  // namespace
}  // namespace republish
