#include "state/state_entry.h"

#include <vector>

#include "platform/ascii.h"
#include "platform/manifest_digest.h"

namespace republish {

namespace {

constexpr char kSeparator = ' ';
constexpr size_t kFields = 5;
constexpr std::string_view kUnescaped = "-._~/:@+,=";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool writtenAsItIs(char c) {
  return isAsciiLetter(c) || isAsciiDigit(c) || kUnescaped.find(c) != std::string_view::npos;
}

void appendEscaped(std::string& line, std::string_view field) {
  for (char c : field) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (writtenAsItIs(c)) {
      line.push_back(c);
    } else {
      line.push_back('%');
      line.push_back(kHexDigits[byte >> 4]);
      line.push_back(kHexDigits[byte & 0xF]);
    }
  }
}

Result<std::string> unescape(std::string_view field) {
  std::string bytes;
  bytes.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '%') {
      int high = i + 2 < field.size() ? hexDigitValue(field[i + 1]) : -1;
      int low = i + 2 < field.size() ? hexDigitValue(field[i + 2]) : -1;
      if (high < 0 || low < 0) return Error{"\"%\" not followed by two hexadecimal digits"};
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else if (writtenAsItIs(c)) {
      bytes.push_back(c);
    } else {
      return Error{"a byte that is always escaped stands unescaped"};
    }
  }
  return bytes;
}

}  // namespace

std::string encodeStateEntry(const StateEntry& entry) {
  std::string line;
  const std::string* fields[] = {&entry.reference, &entry.source, &entry.platforms,
                                 &entry.sourceDigest, &entry.pushedDigest};
  for (const std::string* field : fields) {
    if (field != fields[0]) line.push_back(kSeparator);
    appendEscaped(line, *field);
  }
  return line;
}

std::string encodeStateField(std::string_view field) {
  std::string text;
  appendEscaped(text, field);
  return text;
}

Result<StateEntry> decodeStateEntry(std::string_view line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t end = line.find(kSeparator, start);
    Result<std::string> field = unescape(line.substr(start, end - start));
    if (!field) return field.error();
    fields.push_back(std::move(field).value());
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (fields.size() != kFields)
    return Error{std::to_string(kFields) + " fields expected, " + std::to_string(fields.size()) +
                 " found"};
  StateEntry entry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                   std::move(fields[3]), std::move(fields[4])};
  if (!isManifestDigest(entry.sourceDigest) || !isManifestDigest(entry.pushedDigest))
    return Error{"a digest field holds no sha256 digest"};
  return entry;
}

}  // namespace republish
