#include "image_list/image_list.h"

#include <new>

#include "image_list/config_decoder.h"
#include "image_list/yaml_composer.h"

namespace republish {

// The whole document is composed before any field is set, so a syntax problem anywhere in it
// leaves the config untouched.
Status decodeImageList(std::string_view bytes, Config& config) try {
  YamlDocument document;
  if (Status status = composeFirstDocument(bytes, document); !status) return status;
  return decodeConfig(document, bytes.size(), config);
} catch (const std::bad_alloc&) {
  // Memory ran out in an allocation of the standard library's (a text, a list, the anchors)
  // rather than in one of the document's own buffers: the same limit, in the same words. The
  // document is gone by now and has freed what it held.
  return Error{"yaml: document is too large"};
}

}  // namespace republish
