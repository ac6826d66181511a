// Feeds arbitrary bytes to the image list decoder: it must return a config or an error, never
// crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "image_list/image_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  republish::Config config;
  republish::Status status = republish::decodeImageList(
      std::string_view(reinterpret_cast<const char*>(data), size), config);
  // Every error text names the reader.
  if (!status && status.error().text.compare(0, 6, "yaml: ") != 0) __builtin_trap();
  return 0;
}
