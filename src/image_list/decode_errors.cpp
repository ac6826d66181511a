#include "image_list/decode_errors.h"

namespace republish {

std::string_view withoutYamlPlace(std::string_view text) {
  if (text.starts_with("yaml: ")) text.remove_prefix(6);
  if (text.starts_with("line ")) {
    size_t end = text.find(": ");
    if (end != std::string_view::npos && text.find_first_not_of("0123456789", 5) == end) {
      text.remove_prefix(end + 2);
    }
  }
  return text;
}

std::string typeErrorEntry(size_t line, std::string_view kind, std::string_view value,
                           std::string_view expected) {
  std::string entry = "\n  line " + std::to_string(line) + ": cannot unmarshal ";
  entry += kind;
  if (kind != "!!seq" && kind != "!!map") {
    entry += " `";
    if (value.size() > 10) {
      entry += value.substr(0, 7);
      entry += "...";
    } else {
      entry += value;
    }
    entry += '`';
  }
  entry += " into ";
  entry += expected;
  return entry;
}

std::string cannotDecodeError(std::string_view kind, std::string_view text, std::string_view tag) {
  std::string error = "yaml: cannot decode ";
  error += kind;
  error += " `";
  error += text;
  error += "` as a ";
  error += tag;
  return error;
}

std::string recursiveAliasError(std::string_view anchor) {
  std::string error = "yaml: anchor '";
  error += anchor;
  error += "' value contains itself";
  return error;
}

}  // namespace republish
