#include "platform/reason_text.h"

#include <cctype>
#include <cstring>

namespace republish {

namespace {

// Numbers Linux leaves unassigned (41, 58) have no description, and nor has 0; above the last
// assigned number (EHWPOISON, 133) there is nothing either. strerrordesc_np gives the C
// locale's text, so the log does not change with the operator's language settings.
constexpr int kLastDescribedErrno = 132;

bool hasDescription(int errnum) {
  return errnum > 0 && errnum <= kLastDescribedErrno && errnum != 41 && errnum != 58;
}

}  // namespace

std::string reasonText(int errnum) {
  const char* description = hasDescription(errnum) ? strerrordesc_np(errnum) : nullptr;
  if (description == nullptr || *description == '\0') return "errno " + std::to_string(errnum);

  std::string text = description;
  if (text.back() == '.') text.pop_back();
  // Lower the first letter only where it starts an ordinary word; an acronym ("RFS specific
  // error") keeps its capitals.
  bool startsAcronym = text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]));
  if (!startsAcronym) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string fileErrorText(std::string_view operation, std::string_view path, int errnum) {
  std::string text;
  text.reserve(operation.size() + path.size() + 40);
  text.append(operation).append(" ").append(path).append(": ").append(reasonText(errnum));
  return text;
}

}  // namespace republish
