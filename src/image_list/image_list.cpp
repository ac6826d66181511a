#include "image_list/image_list.h"

#include <new>

#include "image_list/config_decoder.h"
#include "image_list/decode_errors.h"
#include "image_list/yaml_composer.h"

namespace republish {

// The whole document is composed before any field is set, so a syntax problem anywhere in it
// leaves the config untouched.
Status decodeImageList(std::string_view bytes, Config& config) {
  YamlDocument document;
  return decodeImageList(bytes, document, config);
}

Status decodeImageList(std::string_view bytes, YamlDocument& document, Config& config) {
  DecodeProblems placed;
  return decodeImageList(bytes, document, config, placed);
}

Status decodeImageList(std::string_view bytes, YamlDocument& document, Config& config,
                       DecodeProblems& placed) try {
  ListProblem syntax{};
  if (Status status = composeFirstDocument(bytes, document, syntax); !status) {
    placed.stop = std::move(syntax);
    return status;
  }
  return decodeConfig(document, bytes.size(), config, placed);
} catch (const std::bad_alloc&) {
  // Memory ran out in the composed document, a decoded text or list, or the anchors: the same
  // limit libyaml meets when its own allocations fail, in the same words. The document frees what
  // it held first, leaving room for the text.
  document = YamlDocument();
  placed = DecodeProblems();
  placed.stop =
      ListProblem{YamlPosition{0, 0}, std::string(withoutYamlPlace(kDocumentTooLargeError))};
  return Error{std::string(kDocumentTooLargeError)};
}

}  // namespace republish
