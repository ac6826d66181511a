#include "cli/whole_number.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace republish {

Result<long> parseWholeNumber(std::string_view text, long low, long high) {
  // strtol alone would take leading white space, and atoi would take "4x" as 4: either could
  // turn a typo into a quite different number.
  size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return Error{"not a whole number"};
  for (size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return Error{"not a whole number"};

  std::string copy(text);  // strtol needs the terminating NUL
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(copy.c_str(), &end, 10);
  if (errno == ERANGE || value < low || value > high)
    return Error{"not between " + std::to_string(low) + " and " + std::to_string(high)};
  return value;
}

}  // namespace republish
