#include "image_list/scalar_text.h"

#include <string_view>

#include "image_list/base64.h"
#include "image_list/decode_errors.h"

namespace republish {

Result<ScalarMeaning> taggedScalarMeaning(const YamlDocument& document, NodeIndex tagged,
                                          std::string& bytes) {
  std::string_view text = document.text(tagged);
  const YamlTag& tag = document.tag(tagged);
  ScalarKind expected = ScalarKind::kStr;
  switch (tag.standard) {
    case StandardTag::kBinary:
      bytes.clear();
      if (!decodeBase64(text, bytes)) return Error{std::string(kInvalidBase64Error)};
      return ScalarMeaning::kBinary;
    case StandardTag::kBool:
      expected = ScalarKind::kBool;
      break;
    case StandardTag::kInt:
      expected = ScalarKind::kInt;
      break;
    case StandardTag::kFloat:
      expected = ScalarKind::kFloat;
      break;
    case StandardTag::kNull:
      expected = ScalarKind::kNull;
      break;
    case StandardTag::kTimestamp:
      expected = ScalarKind::kTimestamp;
      break;
    default:
      // "!!str" and tags without a meaning here keep the text as written, even "~".
      return ScalarMeaning::kText;
  }
  ScalarKind kind = resolveScalarKind(text);
  if (kind != expected && !(expected == ScalarKind::kFloat && kind == ScalarKind::kInt)) {
    return Error{cannotDecodeError(scalarKindName(kind), text, tag.name)};
  }
  return kind == ScalarKind::kNull ? ScalarMeaning::kNull : ScalarMeaning::kText;
}

std::string scalarText(const YamlDocument& document, NodeIndex scalar) {
  std::string bytes;
  Result<ScalarMeaning> meaning = scalarMeaning(document, scalar, bytes);
  if (meaning && meaning.value() == ScalarMeaning::kNull) return {};
  if (meaning && meaning.value() == ScalarMeaning::kBinary) return bytes;
  return std::string(document.text(scalar));
}

}  // namespace republish
