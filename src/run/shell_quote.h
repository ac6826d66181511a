// Writing bytes into a POSIX shell script so that the script reproduces them exactly.
#pragma once

#include <bitset>
#include <string>
#include <string_view>

namespace republish {

// The words of one shell script: each expands to exactly the bytes it was made from. Words of
// letters, digits and "_@%+=:,./-" stay as they are; other text goes in single quotes, a quote
// inside written as '\''. A line feed becomes "$nl", and any other control character or byte that
// is not UTF-8 a variable named after its octal value ("$b033" for ESC), so that the script stays
// readable, one line per word, in any editor. A word then costs one expansion per such byte and
// never a subshell, however many there are: thousands of command substitutions in one command
// line crash dash. The script defines the variables at its top, from definitions(). A word needs
// no further quoting, in an argument, a redirection or a comment.
class ShellWords {
 public:
  // A word for `bytes`. A NUL byte, which no shell word can hold, is written "$(printf '\000')"
  // (readable in a comment, the only place one may stand).
  std::string quote(std::string_view bytes);

  // "nl=" and a line feed in quotes, then an assignment for every byte variable quote() has used
  // so far, one per line: b033=$(printf '\033').
  std::string definitions() const;

 private:
  std::bitset<256> used_;
};

// A printf format, in single quotes, that prints exactly `bytes`, NUL included: "%" and "\" are
// escaped, a line feed is \n, and bytes that ShellWords names are \ooo.
std::string printfQuote(std::string_view bytes);

}  // namespace republish
