#include "main/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace republish {
namespace {

// Parses the words after the program name, as main would hand them over.
Result<Options> parse(std::vector<std::string> words) {
  words.insert(words.begin(), "/some/where/republish-link");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parseCommandLine(static_cast<int>(words.size()), argv.data());
}

std::string describe(const Result<Options>& parsed) {
  if (!parsed) return parsed.error().text;
  const Options& o = parsed.value();
  std::string flags;
  if (o.help) flags += " help";
  if (o.version) flags += " version";
  if (o.dryRun) flags += " dry-run";
  return "ok" + flags;
}

TEST(ParseCommandLine, OptionsAndEveryFormOfMistake) {
  struct Case {
    std::vector<std::string> words;
    const char* expected;
  } cases[] = {
      {{}, "ok"},
      {{"-n"}, "ok dry-run"},
      {{"--dry-run"}, "ok dry-run"},
      {{"--dry"}, "ok dry-run"},  // an unambiguous abbreviation
      {{"-h"}, "ok help"},
      {{"--help"}, "ok help"},
      {{"--version"}, "ok version"},
      {{"-nh"}, "ok help dry-run"},  // a cluster of short options
      {{
           "-n",
           "--version",
           "--",
       },
       "ok version dry-run"},  // "--" alone ends them, harmlessly
      {{"--dryrun"}, "republish: unrecognized option '--dryrun'"},
      {{"--dry-run=yes"}, "republish: option '--dry-run' doesn't allow an argument"},
      {{"--help=x"}, "republish: option '--help' doesn't allow an argument"},
      {{"--nope=1"}, "republish: unrecognized option '--nope=1'"},
      {{"-x"}, "republish: invalid option -- 'x'"},
      {{"-nx"}, "republish: invalid option -- 'x'"},  // inside a cluster
      {{"-V"}, "republish: invalid option -- 'V'"},   // --version has no short form
      {{"-?"}, "republish: invalid option -- '?'"},
      {{"-:"}, "republish: invalid option -- ':'"},
      {{"-"}, "republish: extra operand '-'"},
      {{"foo"}, "republish: extra operand 'foo'"},
      // getopt_long moves operands behind the options: one anywhere is still found.
      {{"foo", "-n"}, "republish: extra operand 'foo'"},
      {{"-n", "foo", "--version"}, "republish: extra operand 'foo'"},
      // After "--" everything is an operand, even what looks like an option.
      {{"--", "-n"}, "republish: extra operand '-n'"},
      {{"-n", "--", "--help"}, "republish: extra operand '--help'"},
      // The first problem is the one reported.
      {{"--dryrun", "-x", "foo"}, "republish: unrecognized option '--dryrun'"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& word : c.words) words += " " + word;
    EXPECT_EQ(describe(parse(c.words)), c.expected) << "words:" << words;
  }
}

TEST(ParseCommandLine, EveryCallStartsAfresh) {
  // A parse that stopped inside a cluster must not leave the next one starting there.
  EXPECT_EQ(describe(parse({"-xn"})), "republish: invalid option -- 'x'");
  EXPECT_EQ(describe(parse({"-h"})), "ok help");
  EXPECT_EQ(describe(parse({"foo"})), "republish: extra operand 'foo'");
  EXPECT_EQ(describe(parse({})), "ok");
}

TEST(UsageText, ListsEveryOptionAndTheExitStatuses) {
  std::string usage = usageText();
  EXPECT_EQ(usage.rfind("Usage: republish [OPTION]...\n", 0), 0u) << usage;
  for (const char* line : {"\n  -n, --dry-run  print the run as a shell script",
                           "\n  -h, --help     print this help and exit\n",
                           "\n      --version  print the version and exit\n", "\n  0  ", "\n  1  ",
                           "\n  2  ", "images.yaml", "build_YYYYMMDD.log"})
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n---\n" << usage;
  // Fits a terminal, and a man page made from it.
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 100u) << usage.substr(start, end - start);
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace republish
