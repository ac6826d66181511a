#include "image_list/image_list_file.h"

#include <new>

#include "platform/read_file.h"
#include "image_list/decode_errors.h"
#include "image_list/image_list.h"

namespace republish {
namespace {

Error parsingError(std::string_view why) {
  return Error{"Error parsing YAML: " + std::string(why)};
}

}  // namespace

Result<Config> loadImageList(const std::string& path) {
  try {
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes) return Error{"Error reading YAML file: " + bytes.error().text};
    Config config;
    if (Status decoded = decodeImageList(bytes.value(), config); !decoded)
      return parsingError(decoded.error().text);
    return config;
  } catch (const std::bad_alloc&) {
  }
  // Out of memory while reading or decoding: the list is too large for this machine, said in
  // the decoder's words for the limits of its own. The bytes read and whatever was decoded are
  // gone by now, leaving room for the record.
  return parsingError(kDocumentTooLargeError);
}

}  // namespace republish
