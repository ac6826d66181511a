// What a scalar stands for where the list expects a text. The decoding fills the records through
// here and the check reads the values it judges through here, so that both read each scalar alike.
#pragma once

#include <cstdint>
#include <string>

#include "image_list/scalar_kind.h"
#include "image_list/yaml_document.h"
#include "platform/result.h"

namespace republish {

enum class ScalarMeaning : uint8_t {
  kNull,    // no text: the field it is given to is emptied
  kText,    // its text as written
  kBinary,  // the bytes its base64 stands for
};

// The meaning of the scalar at `tagged`, which carries an explicit tag; see scalarMeaning.
Result<ScalarMeaning> taggedScalarMeaning(const YamlDocument& document, NodeIndex tagged,
                                          std::string& bytes);

// The meaning of the scalar at `scalar`, a "!!binary" one's bytes left in `bytes`. Untagged, a
// plain null word ("", "~", "null", ...) is null and every other scalar its text. An explicit tag
// must fit the text, and the error otherwise stops decoding: "!!bool", "!!int", "!!float" (an
// integer will do), "!!null" and "!!timestamp" take texts of their kind, "!!binary" valid base64;
// every other tag keeps the text, even "~".
inline Result<ScalarMeaning> scalarMeaning(const YamlDocument& document, NodeIndex scalar,
                                           std::string& bytes) {
  const YamlNode& n = document.node(scalar);
  // Most scalars of a list carry no tag; they need no more than this.
  if (!(n.flags & kTaggedFlag)) {
    return (n.flags & kPlainFlag) && isNullText(document.text(scalar)) ? ScalarMeaning::kNull
                                                                       : ScalarMeaning::kText;
  }
  return taggedScalarMeaning(document, scalar, bytes);
}

// The text a run decodes from the scalar at `scalar`: empty for null, the bytes of a "!!binary"
// one. Meant for a document that decoded; a scalar that would not decode gives its text as
// written.
std::string scalarText(const YamlDocument& document, NodeIndex scalar);

}  // namespace republish
