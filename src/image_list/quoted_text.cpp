#include "image_list/quoted_text.h"

namespace republish {
namespace {

constexpr size_t kMostShownBytes = 64;
constexpr size_t kShownOfLongerText = 60;

}  // namespace

std::string quotedText(std::string_view text) {
  bool cut = text.size() > kMostShownBytes;
  if (cut) text = text.substr(0, kShownOfLongerText);
  std::string out = "'";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
      case '\'':
        out += '\\';
        out += c;
        break;
      default:
        if (byte < 0x20 || byte >= 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  if (cut) out += "...";
  return out + "'";
}

}  // namespace republish
