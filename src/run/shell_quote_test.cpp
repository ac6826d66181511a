#include "run/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace republish {
namespace {

// What sh makes of `script`, byte for byte, with the "$nl" the quoted words rely on.
std::string throughShell(const std::string& script) {
  std::string command = "nl='\n'\n" + script;
  // The script goes to sh as a single-quoted argument of its own.
  std::string quoted = "'";
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = popen(("/bin/sh -c " + quoted).c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

struct Case {
  std::string bytes;
  std::string word;
};

// Bytes that are not UTF-8: a lone continuation byte, a cut-off sequence, overlong forms, a
// surrogate, and past U+10FFFF. And two that are, but are C1 controls.
const Case kShellCases[] = {
    {"nginx", "nginx"},
    {"reg.example:5000/ns/app_1-2@x=%+,", "reg.example:5000/ns/app_1-2@x=%+,"},
    {"", "''"},
    {"a b", "'a b'"},
    {"it's", "'it'\\''s'"},
    {"'", "''\\'''"},
    {"$HOME `id` \\ \" * ? ~ # ; & | < > ( ) { } [ ] !",
     "'$HOME `id` \\ \" * ? ~ # ; & | < > ( ) { } [ ] !'"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb3", "'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb3'"},
    {"a\nb", "'a'\"$nl\"'b'"},
    {"end\n\n", "'end'\"$nl\"\"$nl\""},
    {"\n", "\"$nl\""},
    {"tab\there", "'tab'\"$(printf '\\011')\"'here'"},
    {"\x1b[31m", "\"$(printf '\\033')\"'[31m'"},
    {"\x7f", "\"$(printf '\\177')\""},
    {"x\x80y", "'x'\"$(printf '\\200')\"'y'"},
    {"\xc3", "\"$(printf '\\303')\""},
    {"\xc0\xaf", "\"$(printf '\\300\\257')\""},
    {"\xe0\x80\xaf", "\"$(printf '\\340\\200\\257')\""},
    {"\xed\xa0\x80", "\"$(printf '\\355\\240\\200')\""},
    {"\xf4\x90\x80\x80", "\"$(printf '\\364\\220\\200\\200')\""},
    {"\xc2\x9b", "\"$(printf '\\302\\233')\""},
    {"\xff\n", "\"$(printf '\\377')\"\"$nl\""},
};

TEST(ShellQuote, WordsAndWhatTheShellMakesOfThem) {
  for (const Case& c : kShellCases) {
    EXPECT_EQ(shellQuote(c.bytes), c.word) << c.bytes;
    EXPECT_EQ(throughShell("printf '%s' " + shellQuote(c.bytes)), c.bytes) << c.word;
  }
}

TEST(PrintfQuote, FormatsAndWhatPrintfMakesOfThem) {
  const Case cases[] = {
      {"FROM nginx:1.27\n", "'FROM nginx:1.27\\n'"},
      {"100% \\n", "'100%% \\\\n'"},  // neither a conversion nor an escape
      {"it's", "'it\\047s'"},
      {std::string("a\0b", 3), "'a\\000b'"},  // printf writes a NUL, unlike any shell word
      {"caf\xc3\xa9 \xff\t", "'caf\xc3\xa9 \\377\\011'"},
      {"\\0017", "'\\\\0017'"},
      {"\x01"
       "7",
       "'\\0017'"},  // three octal digits always, so a digit after stays itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printfQuote(c.bytes), c.word);
    EXPECT_EQ(throughShell("printf " + printfQuote(c.bytes)), c.bytes) << c.word;
  }
}

}  // namespace
}  // namespace republish
