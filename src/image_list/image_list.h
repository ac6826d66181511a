// Decoding the bytes of images.yaml into a Config.
#pragma once

#include <string_view>

#include "image_list/config.h"
#include "image_list/list_problem.h"
#include "image_list/yaml_document.h"
#include "platform/result.h"

namespace republish {

// Fills the empty `config` from the first YAML document in `bytes`. On an error the config's
// contents are unspecified and must not be used. Running out of memory is an error too,
// kDocumentTooLargeError; nothing is thrown.
Status decodeImageList(std::string_view bytes, Config& config);

// The same, composing into the empty `document` and leaving the document there, to be looked at
// more closely than decoding does (see checkList). After an error it is not to be used either.
Status decodeImageList(std::string_view bytes, YamlDocument& document, Config& config);

// The same, the problems placed as --check shows them in the empty `placed`. After type errors
// alone (no `placed.stop`) the document and the config are whole but for the values refused,
// and may be checked.
Status decodeImageList(std::string_view bytes, YamlDocument& document, Config& config,
                       DecodeProblems& placed);

}  // namespace republish
