#include "image_list/image_list_file.h"

#include <new>

#include "platform/read_file.h"
#include "image_list/decode_errors.h"
#include "image_list/image_list.h"

namespace republish {
namespace {

Error readingError(std::string_view why) {
  return Error{"Error reading YAML file: " + std::string(why)};
}

Error parsingError(std::string_view why) {
  return Error{"Error parsing YAML: " + std::string(why)};
}

}  // namespace

Result<Config> loadImageList(const std::string& path) {
  try {
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes) return readingError(bytes.error().text);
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

Result<CheckedImageList> checkImageListFile(MissingDockerfileDirectory missingDirectory,
                                            const std::string& path) {
  try {
    Result<std::string> bytes = readWholeFile(path);
    if (!bytes) return readingError(bytes.error().text);
    // Only a list that decodes is checked: for any other, what a run would say is the answer.
    YamlDocument document;
    CheckedImageList checked;
    if (Status decoded = decodeImageList(bytes.value(), document, checked.list); !decoded)
      return parsingError(decoded.error().text);
    for (const ListProblem& problem : checkList(document, missingDirectory))
      checked.problems += describeProblem(path, problem) + "\n";
    return checked;
  } catch (const std::bad_alloc&) {
  }
  // Everything the check held is gone by now, leaving room for the message.
  return parsingError(kDocumentTooLargeError);
}

}  // namespace republish
