// Texts handed to the kernel as C strings.
#pragma once

#include <string_view>

namespace republish {

// Whether `text` holds a NUL byte. The kernel reads a path or an argument only up to its first
// NUL, so such a text would name some other file or make some other command line: every caller
// refuses it with EINVAL instead.
inline bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace republish
