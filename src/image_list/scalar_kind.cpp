#include "image_list/scalar_kind.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ascii.h"

namespace republish {
namespace {

constexpr std::array<std::string_view, 22> kBoolTexts = {
    "y",    "Y",    "yes",   "Yes",   "YES",   "n",  "N",  "no", "No",  "NO",  "true",
    "True", "TRUE", "false", "False", "FALSE", "on", "On", "ON", "off", "Off", "OFF"};

constexpr std::array<std::string_view, 12> kSpecialFloatTexts = {
    ".nan",  ".NaN",  ".NAN",  ".inf",  ".Inf",  ".INF",
    "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF"};

template <size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& texts) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Reads one or two decimal digits at `pos`, advancing it. Returns -1 when there is none.
int readShortNumber(std::string_view text, size_t& pos) {
  if (pos >= text.size() || !isAsciiDigit(text[pos])) return -1;
  int value = text[pos++] - '0';
  if (pos < text.size() && isAsciiDigit(text[pos])) value = value * 10 + (text[pos++] - '0');
  return value;
}

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// hour:minute:second, one or two digits each, with an optional decimal fraction.
bool readTime(std::string_view text, size_t& pos) {
  int hour = readShortNumber(text, pos);
  if (hour < 0 || hour > 23 || pos >= text.size() || text[pos++] != ':') return false;
  int minute = readShortNumber(text, pos);
  if (minute < 0 || minute > 59 || pos >= text.size() || text[pos++] != ':') return false;
  int second = readShortNumber(text, pos);
  if (second < 0 || second > 59) return false;
  if (pos < text.size() && text[pos] == '.') {
    size_t digits = ++pos;
    while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
    if (pos == digits) return false;
  }
  return true;
}

// "Z", or a sign and hh:mm.
bool readZone(std::string_view text, size_t& pos) {
  if (pos < text.size() && text[pos] == 'Z') return ++pos, true;
  if (text.size() - pos < 6) return false;
  std::string_view zone = text.substr(pos, 6);
  if ((zone[0] != '+' && zone[0] != '-') || !isAsciiDigit(zone[1]) || !isAsciiDigit(zone[2]) ||
      zone[3] != ':' || !isAsciiDigit(zone[4]) || !isAsciiDigit(zone[5])) {
    return false;
  }
  pos += 6;
  return true;
}

// year-month-day, alone, or with "T"/"t", a time and a zone, or with one space and a time.
bool isTimestamp(std::string_view text) {
  if (text.size() < 5) return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!isAsciiDigit(text[i])) return false;
  }
  if (text[4] != '-') return false;
  int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  size_t pos = 5;
  int month = readShortNumber(text, pos);
  if (month < 1 || month > 12 || pos >= text.size() || text[pos++] != '-') return false;
  int day = readShortNumber(text, pos);
  if (day < 1 || day > daysInMonth(year, month)) return false;
  if (pos == text.size()) return true;
  char separator = text[pos++];
  if (separator == 'T' || separator == 't') {
    return readTime(text, pos) && readZone(text, pos) && pos == text.size();
  }
  if (separator == ' ') return readTime(text, pos) && pos == text.size();
  return false;
}

// An optional sign, then decimal digits, or 0x/0o/0b digits, or 0 and octal digits, with a
// value that a 64-bit signed or unsigned integer holds.
bool isInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0') {
    char prefix = text[1];
    if (prefix == 'x' || prefix == 'X') {
      base = 16, text.remove_prefix(2);
    } else if (prefix == 'o' || prefix == 'O') {
      base = 8, text.remove_prefix(2);
    } else if (prefix == 'b' || prefix == 'B') {
      base = 2, text.remove_prefix(2);
    } else {
      base = 8, text.remove_prefix(1);
    }
    if (text.empty()) return false;
  }
  uint64_t magnitude = 0;
  for (char c : text) {
    unsigned digit = static_cast<unsigned>(hexDigitValue(c));
    if (digit >= base) return false;
    if (magnitude > (UINT64_MAX - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  return !negative || magnitude <= uint64_t{1} << 63;
}

// Optional sign, digits with an optional "." and more digits (or "." and digits), an optional
// exponent; and finite as a double.
bool isFloat(std::string_view text) {
  size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t integerDigits = pos;
  while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
  bool hasInteger = pos > integerDigits;
  if (pos < text.size() && text[pos] == '.') {
    size_t fractionDigits = ++pos;
    while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
    if (!hasInteger && pos == fractionDigits) return false;
  } else if (!hasInteger) {
    return false;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    size_t exponentDigits = pos;
    while (pos < text.size() && isAsciiDigit(text[pos])) ++pos;
    if (pos == exponentDigits) return false;
  }
  if (pos != text.size()) return false;
  // The form is plain decimal, which strtod reads exactly as we do; only the range is its call.
  std::string terminated(text);
  return std::isfinite(std::strtod(terminated.c_str(), nullptr));
}

}  // namespace

bool isNullText(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

ScalarKind resolveScalarKind(std::string_view text) {
  if (isNullText(text)) return ScalarKind::kNull;
  if (isOneOf(text, kBoolTexts)) return ScalarKind::kBool;
  if (isOneOf(text, kSpecialFloatTexts)) return ScalarKind::kFloat;
  char first = text[0];
  if (first == '.') return isFloat(text) ? ScalarKind::kFloat : ScalarKind::kStr;
  if (!isAsciiDigit(first) && first != '+' && first != '-') return ScalarKind::kStr;
  if (isTimestamp(text)) return ScalarKind::kTimestamp;
  std::string plain(text);
  std::erase(plain, '_');
  if (isInteger(plain)) return ScalarKind::kInt;
  if (isFloat(plain)) return ScalarKind::kFloat;
  return ScalarKind::kStr;
}

std::string_view scalarKindName(ScalarKind kind) {
  switch (kind) {
    case ScalarKind::kNull:
      return "!!null";
    case ScalarKind::kBool:
      return "!!bool";
    case ScalarKind::kInt:
      return "!!int";
    case ScalarKind::kFloat:
      return "!!float";
    case ScalarKind::kTimestamp:
      return "!!timestamp";
    case ScalarKind::kStr:
      return "!!str";
  }
  return "!!str";
}

}  // namespace republish
