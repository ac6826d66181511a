#include "run/shell_quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace republish {
namespace {

// What `shell` makes of `script`, byte for byte.
std::string throughShell(const std::string& script, const char* shell = "/bin/sh") {
  // The script goes to the shell as a single-quoted argument of its own.
  std::string quoted = "'";
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = popen((std::string(shell) + " -c " + quoted).c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A word on its own, with the definitions it relies on, through the shell.
std::string printedByShell(std::string_view bytes, const char* shell = "/bin/sh") {
  ShellWords words;
  std::string word = words.quote(bytes);
  return throughShell(words.definitions() + "printf '%s' " + word, shell);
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
    {"end\n\n", "'end'\"$nl$nl\""},
    {"\n", "\"$nl\""},
    {"tab\there", "'tab'\"$b011\"'here'"},
    {"\x1b[31m", "\"$b033\"'[31m'"},
    {"\x7f", "\"$b177\""},
    {"x\x80y", "'x'\"$b200\"'y'"},
    {"\xc3", "\"$b303\""},
    {"\xc0\xaf", "\"$b300$b257\""},
    {"\xe0\x80\xaf", "\"$b340$b200$b257\""},
    {"\xed\xa0\x80", "\"$b355$b240$b200\""},
    {"\xf4\x90\x80\x80", "\"$b364$b220$b200$b200\""},
    {"\xc2\x9b", "\"$b302$b233\""},
    {"\xff\n", "\"$b377$nl\""},
};

TEST(ShellWords, WordsAndWhatTheShellMakesOfThem) {
  for (const Case& c : kShellCases) {
    ShellWords words;
    EXPECT_EQ(words.quote(c.bytes), c.word) << c.bytes;
    EXPECT_EQ(printedByShell(c.bytes), c.bytes) << c.word;
  }
}

TEST(ShellWords, EachByteIsDefinedOnceWhateverUsesIt) {
  ShellWords words;
  EXPECT_EQ(words.definitions(), "nl='\n'\n");
  words.quote("a\tb\x1b");
  words.quote("\t\t\n");
  EXPECT_EQ(words.definitions(),
            "nl='\n'\n"
            "b011=$(printf '\\011')\n"
            "b033=$(printf '\\033')\n");
}

TEST(ShellWords, ThousandsOfEscapedBytesInOneWordStayCheap) {
  // A command substitution per byte made dash crash on a command line of some 1 660 of them,
  // and bash take over a minute for 6 000; a variable costs one expansion.
  std::string bytes;
  for (int i = 0; i < 6000; ++i) bytes += "a\x01";
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    SCOPED_TRACE(shell);
    EXPECT_EQ(printedByShell(bytes, shell), bytes);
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
