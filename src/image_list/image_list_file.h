// Loading the image list a run works from: reading images.yaml and decoding it, or checking it.
#pragma once

#include <string>

#include "image_list/config.h"
#include "image_list/list_check.h"
#include "platform/result.h"

namespace republish {

inline constexpr const char* kImageListPath = "images.yaml";

// The decoded list at `path`. On failure the error's text is the whole message a run logs for
// it: "Error reading YAML file: <why>" or "Error parsing YAML: <why>" (which may span lines).
// The run and the dry run both load through here, so that they agree on every list.
Result<Config> loadImageList(const std::string& path = kImageListPath);

// A list that decoded, and what --check prints for it.
struct CheckedImageList {
  // Each problem checkList finds, one line each ("images.yaml:4:5: unknown key ..."), or the
  // empty text for a list without mistakes.
  std::string problems;
  Config list;  // as loadImageList gives it
};

// The list at `path`, read and decoded as loadImageList does it, and checked. A list that cannot
// be read or decoded gives the error loadImageList gives for it.
Result<CheckedImageList> checkImageListFile(MissingDockerfileDirectory missingDirectory,
                                       const std::string& path = kImageListPath);

}  // namespace republish
