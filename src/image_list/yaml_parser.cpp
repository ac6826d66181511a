#include "image_list/yaml_parser.h"

#include <cstdint>
#include <optional>

#include "image_list/decode_errors.h"

namespace republish {
namespace {

constexpr std::string_view kYamlPrefix = "yaml: ";
constexpr std::string_view kUnknownProblem = "yaml: unknown problem parsing YAML content";

// Counts line breaks and characters among UTF-16 code units after the byte-order mark, which
// is no character of the document; `unit(i)` reads the i-th unit.
template <typename Unit>
YamlPosition utf16Position(size_t units, Unit unit) {
  YamlPosition at{1, 1};
  auto isLowSurrogate = [](uint16_t c) { return c >= 0xdc00 && c <= 0xdfff; };
  for (size_t i = 1; i < units; ++i) {
    uint16_t c = unit(i);
    if (c == '\r') {
      if (i + 1 < units && unit(i + 1) == '\n') ++i;
      at = {at.line + 1, 1};
    } else if (c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
      at = {at.line + 1, 1};
    } else if (!isLowSurrogate(c)) {
      ++at.column;
    }
  }
  return at;
}

// A hint for a problem libyaml reports often and whose usual cause is plain; empty for others.
// `character` is the one where the problem was found, when known.
std::string_view hintFor(std::string_view problem, std::optional<char> character) {
  struct Hint {
    std::string_view problem;
    std::string_view hint;
  };
  static constexpr Hint kHints[] = {
      {"found a tab character that violates indentation", "indent with spaces"},
      {"found a tab character where an indentation space is expected", "indent with spaces"},
      {"mapping values are not allowed in this context", "quote a value that holds ': '"},
      {"did not find expected '-' indicator",
       "start each entry of a list with '- ', indented as the others"},
      {"did not find expected key", "indent each key of a mapping as the others"},
      {"could not find expected ':'", "follow each key with ': '"},
      {"did not find expected ',' or ']'", "close the list with ']'"},
      {"did not find expected ',' or '}'", "close the mapping with '}'"},
      {"block sequence entries are not allowed in this context",
       "start the list on a line of its own"},
  };
  if (problem == "found character that cannot start any token" && character) {
    if (*character == '\t') return "indent with spaces";
    if (*character == '@' || *character == '`') return "quote a value that starts with '@' or '`'";
  }
  for (const Hint& hint : kHints) {
    if (hint.problem == problem) return hint.hint;
  }
  return {};
}

// The byte where character `index` of a UTF-8 `input` begins; nothing past its end.
std::optional<char> characterAt(std::string_view input, size_t index) {
  for (size_t i = 0; i < input.size(); ++i) {
    if ((static_cast<uint8_t>(input[i]) & 0xc0) == 0x80) continue;
    if (index-- == 0) return input[i];
  }
  return std::nullopt;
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

YamlPosition YamlParser::errorPosition() const {
  switch (parser_.error) {
    case YAML_READER_ERROR:
      // The reader knows only the byte offset of the character it refused.
      return positionAtOffset(input_, parser_.problem_offset);
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR:
      // The problem mark is where the offending token or character stands; the context mark
      // would point at the start of the enclosing construct instead.
      return YamlPosition{static_cast<uint32_t>(parser_.problem_mark.line + 1),
                          static_cast<uint32_t>(parser_.problem_mark.column + 1)};
    default:
      return YamlPosition{0, 0};
  }
}

std::string YamlParser::errorText() const {
  // libyaml's allocations failing (its parser's initialisation can fail no other way) is the
  // same limit the composer and the decoder meet in their containers: the document does not fit
  // in memory.
  if (!initialized_ || parser_.error == YAML_MEMORY_ERROR) {
    return std::string(kDocumentTooLargeError);
  }
  if (parser_.problem == nullptr) return std::string(kUnknownProblem);
  size_t line = errorPosition().line;
  std::string text = "yaml: ";
  if (line != 0) text += "line " + std::to_string(line) + ": ";
  text += parser_.problem;
  return text;
}

ListProblem YamlParser::placedError() const {
  if (!initialized_ || parser_.error == YAML_MEMORY_ERROR || parser_.problem == nullptr) {
    return ListProblem{YamlPosition{0, 0}, errorText().substr(kYamlPrefix.size())};
  }
  ListProblem placed{errorPosition(), parser_.problem};
  std::optional<char> character;
  if (parser_.error != YAML_READER_ERROR && !input_.starts_with("\xff\xfe") &&
      !input_.starts_with("\xfe\xff")) {
    character = characterAt(input_, parser_.problem_mark.index);
  }
  if (std::string_view hint = hintFor(placed.text, character); !hint.empty()) {
    placed.text += "; ";
    placed.text += hint;
  } else if (placed.text == "found unexpected end of stream" && parser_.context != nullptr &&
             std::string_view(parser_.context) == "while scanning a quoted scalar") {
    placed.text += "; close the quote opened at line " +
                   std::to_string(parser_.context_mark.line + 1) + ", column " +
                   std::to_string(parser_.context_mark.column + 1);
  }
  return placed;
}

YamlPosition positionAtOffset(std::string_view input, size_t offset) {
  if (offset > input.size()) offset = input.size();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
  if (input.size() >= 2 && byte(0) == 0xff && byte(1) == 0xfe) {
    return utf16Position(offset / 2, [&](size_t i) {
      return static_cast<uint16_t>(byte(2 * i) | byte(2 * i + 1) << 8);
    });
  }
  if (input.size() >= 2 && byte(0) == 0xfe && byte(1) == 0xff) {
    return utf16Position(offset / 2, [&](size_t i) {
      return static_cast<uint16_t>(byte(2 * i) << 8 | byte(2 * i + 1));
    });
  }
  YamlPosition at{1, 1};
  size_t start = input.starts_with("\xef\xbb\xbf") ? 3 : 0;  // a byte-order mark
  for (size_t i = start; i < offset; ++i) {
    uint8_t c = byte(i);
    if (c == '\r') {
      if (i + 1 < offset && byte(i + 1) == '\n') ++i;
      at = {at.line + 1, 1};
    } else if (c == '\n') {
      at = {at.line + 1, 1};
    } else if (c == 0xc2 && i + 1 < offset && byte(i + 1) == 0x85) {
      at = {at.line + 1, 1}, ++i;
    } else if (c == 0xe2 && i + 2 < offset && byte(i + 1) == 0x80 &&
               (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9)) {
      at = {at.line + 1, 1}, i += 2;
    } else if ((c & 0xc0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

}  // namespace republish
