// Maps a composed YAML document onto the image list's records.
#pragma once

#include <cstddef>

#include "platform/result.h"
#include "image_list/config.h"
#include "image_list/yaml_document.h"

namespace republish {

// Fills the empty `config` from `document`, which was composed from `inputSize` bytes. Type
// errors are collected in document order and returned together; every other problem stops the
// decoding at once. The document's nodes are marked while aliases are expanded, hence non-const.
Status decodeConfig(YamlDocument& document, size_t inputSize, Config& config);

}  // namespace republish
