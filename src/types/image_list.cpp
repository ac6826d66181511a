#include "types/image_list.h"

#include "types/config_decoder.h"
#include "types/yaml_composer.h"

namespace republish {

// The whole document is composed before any field is set, so a syntax problem anywhere in it
// leaves the config untouched.
Status decodeImageList(std::string_view bytes, Config& config) {
  YamlDocument document;
  if (Status status = composeFirstDocument(bytes, document); !status) return status;
  return decodeConfig(document, bytes.size(), config);
}

}  // namespace republish
