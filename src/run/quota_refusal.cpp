#include "run/quota_refusal.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace republish {

namespace {

// The words a registry's quota refusal holds in one line, lowercase; another registry's wording is
// one more row. Docker Hub's, signed in or not, both say
// "toomanyrequests: You have reached your [unauthenticated] pull rate limit."
constexpr std::array<std::array<std::string_view, 2>, 1> kRefusals = {{
    {"toomanyrequests", "rate limit"},
}};

char lowered(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool holdsIgnoringCase(std::string_view line, std::string_view lowercaseWord) {
  return std::search(line.begin(), line.end(), lowercaseWord.begin(), lowercaseWord.end(),
                     [](char a, char b) { return lowered(a) == b; }) != line.end();
}

bool isRefusal(std::string_view line) {
  return std::any_of(kRefusals.begin(), kRefusals.end(), [&](const auto& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](std::string_view word) { return holdsIgnoringCase(line, word); });
  });
}

}  // namespace

bool holdsQuotaRefusal(std::string_view text) {
  text = text.substr(0, kQuotaRefusalWindow);
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (isRefusal(text.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace republish
