// Writing bytes into a POSIX shell script so that the script reproduces them exactly.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// A shell word that expands to exactly `bytes`, which must hold no NUL (no shell word can).
// Words of letters, digits and "_@%+=:,./-" stay as they are; other text goes in single quotes,
// a quote inside written as '\''. Line feeds become "$nl", which the script must define as one;
// other control characters and bytes that are not UTF-8 become "$(printf '\ooo')", so that the
// script stays readable, one line per word, in any editor. The word needs no further quoting,
// in an argument, a redirection or a comment.
std::string shellQuote(std::string_view bytes);

// A printf format, in single quotes, that prints exactly `bytes`, NUL included: "%" and "\" are
// escaped, a line feed is \n, and bytes that shellQuote would escape are \ooo.
std::string printfQuote(std::string_view bytes);

}  // namespace republish
