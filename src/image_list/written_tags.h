// Explicit tags as the document writes them. libyaml hands every tag over resolved: a %TAG
// handle replaced by its prefix, a verbatim "!<...>" unwrapped, %-escapes decoded. A type error
// should name a tag the way its author wrote it ("!e!foo", not "tag:example.com,2000:foo"), so
// the written form is read back out of the input where the node's event says it starts.
#pragma once

#include <yaml.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace republish {

class WrittenTags {
 public:
  // `input` is the whole input given to the parser, byte-order mark included, and must outlive
  // this.
  explicit WrittenTags(std::string_view input);

  // The handles that the document's %TAG directives declare, from its document-start event.
  void declare(const yaml_tag_directive_t* begin, const yaml_tag_directive_t* end);

  // The tag that libyaml resolved to `resolved`, as written in the node properties that begin at
  // character `index` of the input (the event's start mark). `resolved` itself when what stands
  // there does not resolve to it, so a misreading can only ever show the resolved form. The
  // view lasts until the next call.
  std::string_view spell(size_t index, std::string_view resolved);

 private:
  // The ASCII character at unit `position`, 0x80 for any other, -1 past the end.
  int at(size_t position) const;
  // The unit where character `index` begins (libyaml's marks count characters, not bytes).
  size_t unitOfCharacter(size_t index);
  // Appends what `written` resolves to under this document's handles; false when it resolves to
  // nothing.
  bool resolve(std::string_view written, std::string& out) const;

  std::string_view units_;  // the input after its byte-order mark
  size_t unitSize_ = 1;     // 2 in UTF-16
  bool bigEndian_ = false;
  // Where the last lookup ended: tagged nodes come in document order, so the walk from
  // characters to units goes over the input once.
  size_t character_ = 0;
  size_t unit_ = 0;
  std::vector<std::pair<std::string, std::string>> handles_;  // handle and prefix
  std::string written_;
  std::string resolvedAgain_;
};

}  // namespace republish
