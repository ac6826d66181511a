#include "image_list/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

using namespace std::string_literals;

TEST(QuotedTextTest, ShowsEveryByteOnOneShortLine) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"linux/amd64", "'linux/amd64'"},
      {"", "''"},
      {"it's a\\b", R"('it\'s a\\b')"},
      {"a\nb\tc\rd", R"('a\nb\tc\rd')"},
      {"nul\0bel\a del\x7f"s, R"('nul\x00bel\x07 del\x7f')"},
      {"caf\u00e9", R"('caf\xc3\xa9')"},  // bytes, whatever their encoding
      {std::string(64, 'a'), "'" + std::string(64, 'a') + "'"},
      {std::string(65, 'a'), "'" + std::string(60, 'a') + "...'"},
      // Cut before escaping, so an escape is never cut in two.
      {std::string(59, 'a') + "\n" + std::string(10, 'b'), "'" + std::string(59, 'a') + "\\n...'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedText(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace republish
