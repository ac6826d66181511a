#include "run/shell_quote.h"

#include <cstdint>

namespace republish {

namespace {

bool isBare(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
}

// How many bytes at `at` form one character that may stand in a script as it is: printable
// ASCII, or a well-formed UTF-8 sequence (shortest form, no surrogate, at most U+10FFFF) of a
// character that is not a C1 control. 0 when the byte there must be escaped.
size_t printableLength(std::string_view bytes, size_t at) {
  auto c = static_cast<unsigned char>(bytes[at]);
  if (c < 0x80) return c >= 0x20 && c != 0x7f ? 1 : 0;
  size_t length;
  uint32_t point;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
    point = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    point = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    point = c & 0x07;
  } else {
    return 0;  // a continuation byte, an overlong lead (0xc0, 0xc1) or past U+10FFFF
  }
  if (bytes.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    point = point << 6 | (next & 0x3f);
  }
  bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  bool surrogate = point >= 0xd800 && point <= 0xdfff;
  // C1 controls (CSI among them) are well-formed but would act on a terminal showing the script.
  bool control = point >= 0x80 && point <= 0x9f;
  if (overlong || surrogate || point > 0x10ffff || control) return 0;
  return length;
}

void appendOctalDigits(std::string& out, unsigned char c) {
  out.push_back(static_cast<char>('0' + (c >> 6)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

// printf's escape for the byte: \ooo, always three digits, so that a digit after it stays itself.
void appendOctal(std::string& out, unsigned char c) {
  out.push_back('\\');
  appendOctalDigits(out, c);
}

}  // namespace

std::string ShellWords::quote(std::string_view bytes) {
  bool bare = !bytes.empty();
  for (char c : bytes) bare = bare && isBare(static_cast<unsigned char>(c));
  if (bare) return std::string(bytes);
  if (bytes.empty()) return "''";

  std::string word;
  size_t at = 0;
  while (at < bytes.size()) {
    if (printableLength(bytes, at) > 0) {
      word.push_back('\'');
      for (size_t length; at < bytes.size() && (length = printableLength(bytes, at)) > 0;
           at += length) {
        if (bytes[at] == '\'')
          word += "'\\''";
        else
          word.append(bytes.substr(at, length));
      }
      word.push_back('\'');
      continue;
    }
    word.push_back('"');
    for (; at < bytes.size() && printableLength(bytes, at) == 0; ++at) {
      auto c = static_cast<unsigned char>(bytes[at]);
      if (c == '\n') {
        word += "$nl";
      } else if (c == '\0') {
        word += "$(printf '\\000')";
      } else {
        used_.set(c);
        word += "$b";
        appendOctalDigits(word, c);
      }
    }
    word.push_back('"');
  }
  return word;
}

std::string ShellWords::definitions() const {
  std::string text = "nl='\n'\n";
  for (size_t c = 0; c < used_.size(); ++c) {
    if (!used_.test(c)) continue;
    text += "b";
    appendOctalDigits(text, static_cast<unsigned char>(c));
    text += "=$(printf '";
    appendOctal(text, static_cast<unsigned char>(c));
    text += "')\n";
  }
  return text;
}

std::string printfQuote(std::string_view bytes) {
  std::string format = "'";
  for (size_t at = 0, length; at < bytes.size(); at += length) {
    length = printableLength(bytes, at);
    if (length == 0) {
      length = 1;
      if (bytes[at] == '\n')
        format += "\\n";
      else
        appendOctal(format, static_cast<unsigned char>(bytes[at]));
    } else if (bytes[at] == '%') {
      format += "%%";
    } else if (bytes[at] == '\\') {
      format += "\\\\";
    } else if (bytes[at] == '\'') {
      format += "\\047";  // printf's own escape: shorter to read than closing the quotes
    } else {
      format.append(bytes.substr(at, length));
    }
  }
  format += "'";
  return format;
}

}  // namespace republish
