#include "image_list/base64.h"

#include <array>
#include <cstdint>

namespace republish {
namespace {

constexpr uint8_t kInvalid = 0xff;
constexpr uint8_t kPadding = 0xfe;
constexpr uint8_t kSkipped = 0xfd;

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
  table['='] = kPadding;
  table['\r'] = kSkipped;
  table['\n'] = kSkipped;
  return table;
}

constexpr std::array<uint8_t, 256> kTable = makeTable();

}  // namespace

bool decodeBase64(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size() / 4 * 3);
  uint8_t quantum[4];
  size_t filled = 0;
  size_t padding = 0;
  for (char c : text) {
    uint8_t value = kTable[static_cast<unsigned char>(c)];
    if (value == kSkipped) continue;
    if (value == kInvalid) return false;
    if (value == kPadding) {
      // Padding fills the end of the last quantum only: "xx==" or "xxx=".
      if (filled < 2) return false;
      ++padding;
      quantum[filled++] = 0;
    } else {
      if (padding > 0) return false;
      quantum[filled++] = value;
    }
    if (filled < 4) continue;
    uint32_t bits = uint32_t{quantum[0]} << 18 | uint32_t{quantum[1]} << 12 |
                    uint32_t{quantum[2]} << 6 | quantum[3];
    out.push_back(static_cast<char>(bits >> 16));
    if (padding < 2) out.push_back(static_cast<char>(bits >> 8 & 0xff));
    if (padding < 1) out.push_back(static_cast<char>(bits & 0xff));
    filled = 0;
    // Nothing but skipped line breaks may follow a padded quantum.
    if (padding > 0) padding = 3;
  }
  return filled == 0;
}

}  // namespace republish
