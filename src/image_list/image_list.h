// Decoding the bytes of images.yaml into a Config.
#pragma once

#include <string_view>

#include "platform/result.h"
#include "image_list/config.h"

namespace republish {

// Fills the empty `config` from the first YAML document in `bytes`. On an error the config's
// contents are unspecified and must not be used. Running out of memory is an error too,
// kDocumentTooLargeError; nothing is thrown.
Status decodeImageList(std::string_view bytes, Config& config);

}  // namespace republish
