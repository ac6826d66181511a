// Character classes of ASCII text, whatever the locale says: the texts parsed here (numbers,
// zone rules, YAML scalars) are defined over ASCII bytes, and <cctype> would also take a
// locale's letters and digits.
#pragma once

namespace republish {

inline bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

inline bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hexadecimal digit of either case, or -1 when `c` is none.
inline int hexDigitValue(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace republish
