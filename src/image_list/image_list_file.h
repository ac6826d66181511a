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

// What --check prints for a list it could read.
struct CheckedImageList {
  // Each problem found, one line each in file order ("images.yaml:4:5: unknown key ..."): the
  // decoding's type errors and the problems checkList finds, or the one problem that stopped the
  // decoding; the empty text for a list without mistakes.
  std::string problems;
  // The problem that stopped the decoding left nothing to select entries from.
  bool stopped = false;
  Config list;  // as loadImageList gives it, less what a problem left out
};

// The list at `path`, read and decoded as loadImageList does it, and checked. A list that cannot
// be read gives the error loadImageList gives for it, and so does one too large to decode.
Result<CheckedImageList> checkImageListFile(MissingDockerfileDirectory missingDirectory,
                                            const std::string& path = kImageListPath);

}  // namespace republish
