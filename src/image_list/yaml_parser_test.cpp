#include "image_list/yaml_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(YamlParserTest, PositionAtOffsetCountsLineBreaksAndCharactersAsLibyamlDoes) {
  using namespace std::string_literals;
  const struct {
    std::string input;
    size_t offset;
    size_t line;
    size_t column = 1;
  } cases[] = {
      {"abc", 0, 1},
      {"a\nb\nc", 4, 3},
      {"a\r\nb", 3, 2},   // CR LF is one break
      {"a\rb\rc", 4, 3},  // so is a lone CR
      {"a\r\nb", 2, 2},   // the offset may split a CR LF
      {"a\xc2\x85"
       "b",
       3, 2},  // NEL
      {"a\xe2\x80\xa8"
       "b\xe2\x80\xa9"
       "c",
       8, 3},              // LS, PS
      {"a\nb", 99, 2, 2},  // past the end: the last line
      // Columns count characters, not bytes; a byte-order mark is none.
      {"target: \xc3\xa9x", 10, 1, 10},
      {"\xef\xbb\xbf"
       "ab",
       4, 1, 2},
      {"\xff\xfe\x3d\xd8\x00\xde"
       "x\0"s,
       6, 1, 2},  // a surrogate pair is one character
      // UTF-16 with a byte-order mark, little and big endian.
      {"\xff\xfe"
       "a\0\n\0b\0\r\0\n\0c\0"s,
       12, 3},
      {"\xfe\xff"
       "\0a\0\n\0b\x20\x28\0c"s,
       10, 3},
  };
  for (const auto& c : cases) {
    YamlPosition at = positionAtOffset(c.input, c.offset);
    EXPECT_EQ(at.line, c.line) << "offset " << c.offset;
    EXPECT_EQ(at.column, c.column) << "offset " << c.offset;
  }
}

}  // namespace
}  // namespace republish
