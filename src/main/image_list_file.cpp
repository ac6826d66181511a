#include "main/image_list_file.h"

#include "main/read_file.h"
#include "types/image_list.h"

namespace republish {

Result<Config> loadImageList(const std::string& path) {
  Result<std::string> bytes = readWholeFile(path);
  if (!bytes) return Error{"Error reading YAML file: " + bytes.error().text};
  Config config;
  if (Status decoded = decodeImageList(bytes.value(), config); !decoded)
    return Error{"Error parsing YAML: " + decoded.error().text};
  return config;
}

}  // namespace republish
