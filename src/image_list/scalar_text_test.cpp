#include "image_list/scalar_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_list/yaml_composer.h"

namespace republish {
namespace {

using namespace std::string_literals;

// How the scalar written after "v: " reads: "null", "text <t>", "binary <bytes>" or the error,
// then " / " and the text scalarText gives for it.
std::string read(const std::string& scalar) {
  YamlDocument document;
  EXPECT_TRUE(composeFirstDocument("v: " + scalar + "\n", document)) << scalar;
  NodeIndex value = 2;  // the mapping, its key, then the value
  std::string bytes;
  Result<ScalarMeaning> meaning = scalarMeaning(document, value, bytes);
  std::string out;
  if (!meaning) {
    out = meaning.error().text;
  } else if (meaning.value() == ScalarMeaning::kNull) {
    out = "null";
  } else if (meaning.value() == ScalarMeaning::kText) {
    out = "text " + std::string(document.text(value));
  } else {
    out = "binary " + bytes;
  }
  return out + " / " + scalarText(document, value);
}

TEST(ScalarTextTest, ReadsEachScalarAsTheRecordsGetIt) {
  const struct {
    const char* what;
    std::string scalar;
    std::string read;
  } cases[] = {
      {"nothing", "", "null / "},
      {"a plain null word", "Null", "null / "},
      {"quoted, a null word is a text", "'~'", "text ~ / ~"},
      {"numbers and booleans stay as written", "1.10", "text 1.10 / 1.10"},
      {"a block scalar", "|\n  a\n", "text a\n / a\n"},
      {"tagged !!null", "!!null ~", "null / "},
      {"tagged !!str, a null word is kept", "!!str ~", "text ~ / ~"},
      {"a tag of its own keeps the text", "!mine null", "text null / null"},
      {"a tag that fits its text", "!!bool yes", "text yes / yes"},
      {"an integer will do for !!float", "!!float 12", "text 12 / 12"},
      {"base64", "!!binary aGk=", "binary hi / hi"},
      {"base64 of nothing", "!!binary ''", "binary  / "},
      // Texts a document that decodes cannot hold; scalarText keeps them as written.
      {"a tag its text does not fit", "!!int abc",
       "yaml: cannot decode !!str `abc` as a !!int / abc"},
      {"a null word tagged !!int", "!!int ~", "yaml: cannot decode !!null `~` as a !!int / ~"},
      {"base64 that is not", "!!binary a*",
       "yaml: !!binary value contains invalid base64 data / a*"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.scalar), c.read) << c.what;
}

}  // namespace
}  // namespace republish
