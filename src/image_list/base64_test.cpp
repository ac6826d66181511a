#include "image_list/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace republish {
namespace {

struct Base64Case {
  std::string text;
  std::optional<std::string> bytes;  // nullopt: not valid base64
};

TEST(Base64Test, DecodesStandardPaddedBase64) {
  const Base64Case cases[] = {
      {"", std::string()},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8h", "hello!"},
      {"aGVsbA==", "hell"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AA==", std::string(1, '\0')},
      {"aGVs\nbG8=\n", "hello"},  // line breaks of a block scalar are skipped
      {"aGVs\r\nbG8=", "hello"},
      {"aG\nVsbA=\n=", "hell"},     // even between padding characters
      {"YR==", "a"},                // leftover bits in the last character are ignored
      {"aGVsbG8", std::nullopt},    // missing padding
      {"aGVsbG8==", std::nullopt},  // too much padding
      {"aGVsbA=", std::nullopt},
      {"a===", std::nullopt},
      {"====", std::nullopt},
      {"aGVs bG8=", std::nullopt},  // spaces are not skipped
      {"aGVs\tbG8=", std::nullopt},
      {"aGV=bG8=", std::nullopt},  // padding only at the end
      {"aGVsbA==aGVs", std::nullopt},
      {"aGVsbG8-", std::nullopt},  // the URL-safe alphabet is not the standard one
      {"aGVsbG8_", std::nullopt},
      {"aGVs\xc3\xa9", std::nullopt},
  };
  for (const Base64Case& c : cases) {
    std::string out;
    bool ok = decodeBase64(c.text, out);
    EXPECT_EQ(ok, c.bytes.has_value()) << "text: " << c.text;
    if (ok && c.bytes) {
      EXPECT_EQ(out, *c.bytes) << "text: " << c.text;
    }
  }
}

}  // namespace
}  // namespace republish
