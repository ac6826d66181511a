// Feeds arbitrary bytes to the image list decoder, and every list that decodes to the check: each
// must return its answer, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image_list/image_list.h"
#include "image_list/list_check.h"

namespace {

// The check's one question to the file system, answered without it.
std::optional<std::string> noDirectoryIsMissing(std::string_view) {
  return std::nullopt;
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
  for (const republish::ListProblem& problem :
       republish::checkList(document, noDirectoryIsMissing)) {
    if (problem.at.line == 0 || problem.at.column == 0) __builtin_trap();
    if (problem.text.find('\n') != std::string::npos) __builtin_trap();
  }
  return 0;
}
