// A text of the list as a diagnostic shows it: on one line, readable in any terminal, and short.
#pragma once

#include <string>
#include <string_view>

namespace republish {

// `text` between single quotes, each byte outside printable ASCII as an escape ("\n", "\t", "\r",
// or "\xNN"), a backslash or quote behind a backslash; longer than 64 bytes, only its first 60 and
// "..." are shown. A name may hold a line feed or megabytes, and a problem is one short line.
std::string quotedText(std::string_view text);

}  // namespace republish
