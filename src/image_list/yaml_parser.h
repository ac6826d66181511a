// Owning wrappers over libyaml's event parser, and the text of its syntax problems.
#pragma once

#include <yaml.h>

#include <string>
#include <string_view>

#include "image_list/list_problem.h"
#include "image_list/yaml_document.h"

namespace republish {

// One parsed event; the strings libyaml allocated for it are released with it.
class YamlEvent {
 public:
  YamlEvent() = default;
  ~YamlEvent() { yaml_event_delete(&event_); }
  YamlEvent(const YamlEvent&) = delete;
  YamlEvent& operator=(const YamlEvent&) = delete;

  const yaml_event_t& get() const { return event_; }
  yaml_event_type_t type() const { return event_.type; }
  // 1-based line where the event's node (or its anchor or tag) starts.
  size_t line() const { return event_.start_mark.line + 1; }
  // 1-based column, in characters, where it starts.
  size_t column() const { return event_.start_mark.column + 1; }

 private:
  friend class YamlParser;
  yaml_event_t event_{};
};

// A libyaml parser reading events from a byte range that must outlive it. The encoding (UTF-8,
// or UTF-16 with a byte-order mark) is detected from the first bytes.
class YamlParser {
 public:
  explicit YamlParser(std::string_view input);
  ~YamlParser();
  YamlParser(const YamlParser&) = delete;
  YamlParser& operator=(const YamlParser&) = delete;

  // Replaces `event` with the next one. Returns false on a syntax problem; errorText() then
  // describes it.
  bool next(YamlEvent& event);

  // "yaml: line N: <problem>", or "yaml: <problem>" when no place is known, or
  // "yaml: unknown problem parsing YAML content" when libyaml has no description, and
  // kDocumentTooLargeError when it ran out of memory.
  std::string errorText() const;

  // The same problem as --check shows it: where the reader found it, its description without
  // "yaml: " and the line, and a hint where the cause is a common one ("found a tab character
  // that violates indentation; indent with spaces"). Line 0 when the place is not known.
  ListProblem placedError() const;

 private:
  yaml_parser_t parser_{};
  // Where the problem libyaml reported stands; line 0 when it has no place.
  YamlPosition errorPosition() const;

  std::string_view input_;
  bool initialized_ = false;
};

// The 1-based line holding byte `offset` of `input`, counting line breaks the way libyaml does
// (LF, CR, CR LF, and the Unicode NEL, LS and PS), in the encoding that `input` starts with, and
// the 1-based column of that byte's character in it.
YamlPosition positionAtOffset(std::string_view input, size_t offset);

inline size_t lineAtOffset(std::string_view input, size_t offset) {
  return positionAtOffset(input, offset).line;
}

}  // namespace republish
