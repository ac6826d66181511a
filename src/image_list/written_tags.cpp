#include "image_list/written_tags.h"

#include <cstdint>

#include "platform/ascii.h"

namespace republish {
namespace {

constexpr std::string_view kSecondaryPrefix = "tag:yaml.org,2002:";

bool isWordChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
         c == '_';
}

// The characters libyaml takes into a tag; only a verbatim tag may also hold ",", "[" and "]",
// which would otherwise end the tag in a flow collection.
bool isTagChar(int c, bool verbatim) {
  constexpr std::string_view kPunctuation = ";/?:@&=+$.%!~*'()";
  constexpr std::string_view kVerbatimOnly = ",[]";
  if (c <= 0 || c >= 0x80) return false;
  char ch = static_cast<char>(c);
  return isWordChar(c) || kPunctuation.find(ch) != std::string_view::npos ||
         (verbatim && kVerbatimOnly.find(ch) != std::string_view::npos);
}

// Appends `text` with its %-escapes decoded; false on a malformed escape.
bool appendUnescaped(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int high = i + 2 < text.size() ? hexDigitValue(text[i + 1]) : -1;
    int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
    if (low < 0) return false;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return true;
}

}  // namespace

WrittenTags::WrittenTags(std::string_view input) : units_(input) {
  // The same byte-order marks libyaml looks for; its marks count characters after them.
  auto starts = [&](std::string_view bom) { return input.starts_with(bom); };
  if (starts("\xff\xfe")) {
    units_.remove_prefix(2);
    unitSize_ = 2;
  } else if (starts("\xfe\xff")) {
    units_.remove_prefix(2);
    unitSize_ = 2;
    bigEndian_ = true;
  } else if (starts("\xef\xbb\xbf")) {
    units_.remove_prefix(3);
  }
}

void WrittenTags::declare(const yaml_tag_directive_t* begin, const yaml_tag_directive_t* end) {
  for (const yaml_tag_directive_t* d = begin; d != nullptr && d != end; ++d) {
    handles_.emplace_back(reinterpret_cast<const char*>(d->handle),
                          reinterpret_cast<const char*>(d->prefix));
  }
}

int WrittenTags::at(size_t position) const {
  if (position >= units_.size() / unitSize_) return -1;
  uint32_t unit = static_cast<uint8_t>(units_[position * unitSize_]);
  if (unitSize_ == 2) {
    uint32_t second = static_cast<uint8_t>(units_[position * 2 + 1]);
    unit = bigEndian_ ? unit << 8 | second : second << 8 | unit;
  }
  return unit < 0x80 ? static_cast<int>(unit) : 0x80;
}

size_t WrittenTags::unitOfCharacter(size_t index) {
  if (index < character_) character_ = unit_ = 0;
  size_t units = units_.size() / unitSize_;
  while (character_ < index && unit_ < units) {
    if (unitSize_ == 1) {
      // Past the lead byte and its continuation bytes.
      ++unit_;
      while (unit_ < units && (static_cast<uint8_t>(units_[unit_]) & 0xc0) == 0x80) ++unit_;
    } else {
      // A high surrogate and the low one after it are one character.
      size_t high = bigEndian_ ? unit_ * 2 : unit_ * 2 + 1;
      unit_ += (static_cast<uint8_t>(units_[high]) & 0xfc) == 0xd8 ? 2 : 1;
    }
    ++character_;
  }
  return unit_;
}

std::string_view WrittenTags::spell(size_t index, std::string_view resolved) {
  size_t p = unitOfCharacter(index);
  // The properties may put the anchor first; the tag then follows after white space, line
  // breaks and comments.
  if (at(p) == '&') {
    while (at(p) > ' ') ++p;
    for (;;) {
      while (at(p) == ' ' || at(p) == '\t' || at(p) == '\r' || at(p) == '\n') ++p;
      if (at(p) != '#') break;
      while (at(p) >= 0 && at(p) != '\r' && at(p) != '\n') ++p;
    }
  }
  if (at(p) != '!') return resolved;
  written_.clear();
  bool verbatim = at(p + 1) == '<';
  if (verbatim) {
    written_ = "!<";
    for (p += 2; isTagChar(at(p), true); ++p) written_ += static_cast<char>(at(p));
    if (at(p) != '>') return resolved;
    written_ += '>';
  } else {
    for (; isTagChar(at(p), false); ++p) written_ += static_cast<char>(at(p));
  }
  resolvedAgain_.clear();
  if (!resolve(written_, resolvedAgain_) || resolvedAgain_ != resolved) return resolved;
  return written_;
}

bool WrittenTags::resolve(std::string_view written, std::string& out) const {
  if (written.starts_with("!<")) {
    return appendUnescaped(written.substr(2, written.size() - 3), out);
  }
  // "!" alone is the non-specific tag, which no handle changes.
  if (written == "!") {
    out += written;
    return true;
  }
  // A handle is "!", "!!" or "!" word characters "!"; in "!a.b!c" the handle is "!".
  std::string_view handle = written.substr(0, 1);
  size_t close = written.find('!', 1);
  if (close != std::string_view::npos) {
    std::string_view word = written.substr(1, close - 1);
    bool isWord = true;
    for (char c : word) isWord = isWord && isWordChar(c);
    if (isWord) handle = written.substr(0, close + 1);
  }
  std::string_view prefix;
  bool known = false;
  // A %TAG directive may redefine "!" and "!!" too.
  for (const auto& [declared, declaredPrefix] : handles_) {
    if (declared == handle) {
      prefix = declaredPrefix;
      known = true;
    }
  }
  if (!known && (handle == "!" || handle == "!!")) {
    prefix = handle == "!" ? std::string_view("!") : kSecondaryPrefix;
    known = true;
  }
  if (!known) return false;
  out += prefix;
  return appendUnescaped(written.substr(handle.size()), out);
}

}  // namespace republish
