// Feeds arbitrary bytes to the image list decoder, and every list that decodes to the check: each
// must return its answer, never crash, hang or leak. A list the check passes must also decode to
// records a run can build from, which holds only while the check judges the values the decoding
// keeps (the same merges, in the same order, and the same texts).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_list/image_list.h"
#include "image_list/list_check.h"
#include "platform/manifest_digest.h"

namespace {

// The check's one question to the file system, answered without it.
std::optional<std::string> noDirectoryIsMissing(std::string_view) {
  return std::nullopt;
}

// What a list without problems promises: a target; each image a name; each tag a tag and at
// least one platform, none of them empty or listed twice in the tag, and a pin, when it has one,
// that a run pins; and no name and tag twice in the list. A list without images and an image
// without tags are no mistake.
bool keepsTheCheckPromises(const republish::Config& config) {
  if (config.Target.empty()) return false;
  std::set<std::pair<std::string, std::string>> references;
  for (const republish::Image& image : config.Images) {
    if (image.Name.empty()) return false;
    for (const republish::Tag& tag : image.Tags) {
      if (tag.Tag.empty() || tag.Platforms.empty()) return false;
      if (!tag.Digest.empty() && !republish::isManifestDigest(tag.Digest)) return false;
      if (!references.emplace(image.Name, tag.Tag).second) return false;
      std::set<std::string_view> platforms;
      for (const std::string& platform : tag.Platforms) {
        if (platform.empty() || !platforms.insert(platform).second) return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  republish::YamlDocument document;
  republish::Config config;
  republish::Status status = republish::decodeImageList(
      std::string_view(reinterpret_cast<const char*>(data), size), document, config);
  // Every error text names the reader.
  if (!status && status.error().text.compare(0, 6, "yaml: ") != 0) __builtin_trap();
  if (!status) return 0;
  // Each problem has a place in the file and is one line.
  std::vector<republish::ListProblem> problems =
      republish::checkList(document, noDirectoryIsMissing);
  for (const republish::ListProblem& problem : problems) {
    if (problem.at.line == 0 || problem.at.column == 0) __builtin_trap();
    if (problem.text.find('\n') != std::string::npos) __builtin_trap();
  }
  if (problems.empty() && !keepsTheCheckPromises(config)) __builtin_trap();
  return 0;
}
