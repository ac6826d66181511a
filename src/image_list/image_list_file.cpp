#include "image_list/image_list_file.h"

#include <new>

#include "platform/read_file.h"
#include "image_list/image_list.h"

namespace republish {

Result<Config> loadImageList(const std::string& path) {
  try {
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes) return Error{"Error reading YAML file: " + bytes.error().text};
    Config config;
    if (Status decoded = decodeImageList(bytes.value(), config); !decoded)
      return Error{"Error parsing YAML: " + decoded.error().text};
    return config;
  } catch (const std::bad_alloc&) {
  }
  // Out of memory while reading or decoding: the list is too large for this machine, said in
  // the decoder's words for the limits of its own. The bytes read and whatever was decoded are
  // gone by now, leaving room for the record.
  return Error{"Error parsing YAML: yaml: document is too large"};
}

}  // namespace republish
