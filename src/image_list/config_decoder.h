// Maps a composed YAML document onto the image list's records.
#pragma once

#include <cstddef>

#include "image_list/config.h"
#include "image_list/list_problem.h"
#include "image_list/yaml_document.h"
#include "platform/result.h"

namespace republish {

// Fills the empty `config` from `document`, which was composed from `inputSize` bytes. Type
// errors are collected in document order and returned together; every other problem stops the
// decoding at once. The document's nodes are marked while aliases are expanded, hence non-const.
Status decodeConfig(YamlDocument& document, size_t inputSize, Config& config);

// The same, its problems also left in `placed`, which starts empty.
Status decodeConfig(YamlDocument& document, size_t inputSize, Config& config,
                    DecodeProblems& placed);

}  // namespace republish
