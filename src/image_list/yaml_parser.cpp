#include "image_list/yaml_parser.h"

#include <cstdint>

#include "image_list/decode_errors.h"

namespace republish {
namespace {

constexpr std::string_view kUnknownProblem = "yaml: unknown problem parsing YAML content";

// Counts line breaks among UTF-16 code units; `unit(i)` reads the i-th unit.
template <typename Unit>
size_t countUtf16Lines(size_t units, Unit unit) {
  size_t line = 1;
  for (size_t i = 0; i < units; ++i) {
    uint16_t c = unit(i);
    if (c == '\r') {
      if (i + 1 < units && unit(i + 1) == '\n') ++i;
      ++line;
    } else if (c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      ++line;
    }
  }
  return line;
}

}  // namespace

YamlParser::YamlParser(std::string_view input) : input_(input) {
  initialized_ = yaml_parser_initialize(&parser_) != 0;
  if (initialized_) {
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(input.data()),
                                 input.size());
  }
}

YamlParser::~YamlParser() {
  if (initialized_) yaml_parser_delete(&parser_);
}

bool YamlParser::next(YamlEvent& event) {
  yaml_event_delete(&event.event_);
  if (!initialized_) return false;
  return yaml_parser_parse(&parser_, &event.event_) != 0;
}

std::string YamlParser::errorText() const {
  // libyaml's allocations failing (its parser's initialisation can fail no other way) is the
  // same limit the composer and the decoder meet in their containers: the document does not fit
  // in memory.
  if (!initialized_ || parser_.error == YAML_MEMORY_ERROR) {
    return std::string(kDocumentTooLargeError);
  }
  if (parser_.problem == nullptr) return std::string(kUnknownProblem);
  size_t line = 0;
  switch (parser_.error) {
    case YAML_READER_ERROR:
      // The reader knows only the byte offset of the character it refused.
      line = lineAtOffset(input_, parser_.problem_offset);
      break;
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR:
      // The problem mark is where the offending token or character stands; the context mark
      // would point at the start of the enclosing construct instead.
      line = parser_.problem_mark.line + 1;
      break;
    default:
      break;
  }
  std::string text = "yaml: ";
  if (line != 0) text += "line " + std::to_string(line) + ": ";
  text += parser_.problem;
  return text;
}

size_t lineAtOffset(std::string_view input, size_t offset) {
  if (offset > input.size()) offset = input.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
  if (input.size() >= 2 && byte(0) == 0xff && byte(1) == 0xfe) {
    return countUtf16Lines(offset / 2, [&](size_t i) {
      return static_cast<uint16_t>(byte(2 * i) | byte(2 * i + 1) << 8);
    });
  }
  if (input.size() >= 2 && byte(0) == 0xfe && byte(1) == 0xff) {
    return countUtf16Lines(offset / 2, [&](size_t i) {
      return static_cast<uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1));
    });
  }
  size_t line = 1;
  for (size_t i = 0; i < offset; ++i) {
    uint8_t c = byte(i);
    if (c == '\r') {
      if (i + 1 < offset && byte(i + 1) == '\n') ++i;
      ++line;
    } else if (c == '\n') {
      ++line;
    } else if (c == 0xc2 && i + 1 < offset && byte(i + 1) == 0x85) {
      ++line, ++i;
    } else if (c == 0xe2 && i + 2 < offset && byte(i + 1) == 0x80 &&
               (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9)) {
      ++line, i += 2;
    }
  }
  return line;
}

}  // namespace republish
