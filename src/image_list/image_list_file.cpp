#include "image_list/image_list_file.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <set>
#include <tuple>
#include <vector>

#include "image_list/decode_errors.h"
#include "image_list/image_list.h"
#include "platform/read_file.h"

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
    YamlDocument document;
    CheckedImageList checked;
    DecodeProblems placed;
    Status decoded = decodeImageList(bytes.value(), document, checked.list, placed);
    if (placed.stop) {
      // A list too large for this machine has no place to show: what a run says is the answer.
      if (placed.stop->at.line == 0) return parsingError(decoded.error().text);
      checked.problems = describeProblem(path, *placed.stop) + "\n";
      checked.stopped = true;
      return checked;
    }
    // A value that aliases reach twice is refused twice, and said once.
    std::vector<ListProblem> problems;
    std::set<std::tuple<uint32_t, uint32_t, std::string_view>> said;
    for (const ListProblem& problem : placed.typeErrors) {
      if (said.emplace(problem.at.line, problem.at.column, problem.text).second)
        problems.push_back(problem);
    }
    std::vector<ListProblem> found = checkList(document, missingDirectory);
    problems.insert(problems.end(), std::make_move_iterator(found.begin()),
                    std::make_move_iterator(found.end()));
    std::stable_sort(problems.begin(), problems.end(), [](const auto& a, const auto& b) {
      return std::tie(a.at.line, a.at.column) < std::tie(b.at.line, b.at.column);
    });
    for (const ListProblem& problem : problems)
      checked.problems += describeProblem(path, problem) + "\n";
    return checked;
  } catch (const std::bad_alloc&) {
  }
  // Everything the check held is gone by now, leaving room for the message.
  return parsingError(kDocumentTooLargeError);
}

}  // namespace republish
