#include "cli/command_line.h"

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
  if (o.check) flags += " check";
  const BuildSettings defaults;
  if (o.build.jobs != defaults.jobs) flags += " jobs=" + std::to_string(o.build.jobs);
  if (o.build.retries != defaults.retries) flags += " retries=" + std::to_string(o.build.retries);
  if (o.build.firstRetryDelayNanoseconds != defaults.firstRetryDelayNanoseconds)
    flags += " delay=" + std::to_string(o.build.firstRetryDelayNanoseconds) + "ns";
  if (o.skip.skipUnchanged) flags += " skip-unchanged";
  if (o.skip.stateFile != SkipSettings{}.stateFile) flags += " state=" + o.skip.stateFile;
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
      // Long options only as spelt: a prefix is refused, however unambiguous.
      {{"--dry"}, "republish: unrecognized option '--dry'"},
      {{"--retry", "3"}, "republish: unrecognized option '--retry'"},
      {{"--retry=3"}, "republish: unrecognized option '--retry=3'"},
      {{"-n", "--jo", "4"}, "republish: unrecognized option '--jo'"},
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
      // Parallel builds and retries, in every form a value can take.
      {{"-j4"}, "ok jobs=4"},
      {{"-j", "64"}, "ok jobs=64"},
      {{"--jobs=1"}, "ok"},
      {{"--jobs", "2", "-n"}, "ok dry-run jobs=2"},
      {{"--retries=10", "--retry-delay", "0.05"}, "ok retries=10 delay=50000000ns"},
      {{"--retry-delay=3600"}, "ok delay=3600000000000ns"},
      {{"-j", "8", "-j", "3"}, "ok jobs=3"},  // the last one counts
      {{"-j0"}, "republish: invalid argument '0' for '--jobs': not between 1 and 64"},
      {{"--jobs=65"}, "republish: invalid argument '65' for '--jobs': not between 1 and 64"},
      {{"-j", "x"}, "republish: invalid argument 'x' for '--jobs': not a whole number"},
      {{"-j"}, "republish: option requires an argument -- 'j'"},
      {{"--jobs"}, "republish: option '--jobs' requires an argument"},
      {{"--retries=11"}, "republish: invalid argument '11' for '--retries': not between 0 and 10"},
      {{"--retries", "-1"},
       "republish: invalid argument '-1' for '--retries': not between 0 and 10"},
      {{"--retry-delay=3601"},
       "republish: invalid argument '3601' for '--retry-delay': not between 0 and 3600"},
      {{"--retry-delay", "1e3"},
       "republish: invalid argument '1e3' for '--retry-delay': not a decimal number"},
      {{"--retr=1"}, "republish: unrecognized option '--retr=1'"},
      // A cluster after a long option is read as short options, whatever the word before it.
      {{"--retries=2", "-nh"}, "ok help dry-run retries=2"},
      {{"--retries", "2", "-nh"}, "ok help dry-run retries=2"},
      {{"--version", "-hn"}, "ok help version dry-run"},
      {{"--jobs=3", "-nj4"}, "ok dry-run jobs=4"},
      {{"--retry-delay", "1", "-nj", "2"}, "ok dry-run jobs=2 delay=1000000000ns"},
      {{"--version", "-nx"}, "republish: invalid option -- 'x'"},
      {{"--version", "-xn"}, "republish: invalid option -- 'x'"},
      {{"--version", "-nj"}, "republish: option requires an argument -- 'j'"},
      {{"-nh", "--retr", "1"}, "republish: unrecognized option '--retr'"},
      // The first problem is the one reported.
      {{"--dryrun", "-x", "foo"}, "republish: unrecognized option '--dryrun'"},
      // A check takes the options of a run and ignores them, as a dry run does; it will not
      // stand in for a dry run, nor a dry run for it, and that is found before help is.
      {{"--check"}, "ok check"},
      {{"--check", "-j", "4", "--retries=2"}, "ok check jobs=4 retries=2"},
      {{"--check", "--version"}, "ok version check"},
      {{"--check", "-n"}, "republish: options '--check' and '--dry-run' cannot be combined"},
      {{"-nh", "--check"}, "republish: options '--check' and '--dry-run' cannot be combined"},
      {{"--check", "-n", "x"}, "republish: extra operand 'x'"},
      {{"--chec"}, "republish: unrecognized option '--chec'"},
      {{"--check=all"}, "republish: option '--check' doesn't allow an argument"},
      // A state file only with skipping; a dry run takes both and ignores them.
      {{"--skip-unchanged"}, "ok skip-unchanged"},
      {{"--skip-unchanged", "--state-file", "/cache/x y"}, "ok skip-unchanged state=/cache/x y"},
      {{"--state-file=s", "-n", "--skip-unchanged"}, "ok dry-run skip-unchanged state=s"},
      {{"--state-file=s"}, "republish: option '--state-file' requires '--skip-unchanged'"},
      {{"-n", "--state-file=s"}, "republish: option '--state-file' requires '--skip-unchanged'"},
      {{"--skip-unchanged", "--state-file="},
       "republish: invalid argument '' for '--state-file': an empty path"},
      {{"--skip"}, "republish: unrecognized option '--skip'"},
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
  for (const char* line : {
           "\n      --check                report the mistakes in images.yaml; build nothing, "
           "write no log\n",
           "\n  -n, --dry-run              print the run as a shell script",
           "\n  -j, --jobs=N               run up to N builds at once, 1 to 64 (default 1)\n",
           "\n      --retries=N            try a failed build up to N more times, 0 to 10 "
           "(default 0)\n",
           "\n      --retry-delay=SECONDS  wait before a retry, doubled each time, 0 to 3600 "
           "(default 10)\n",
           "\n  -h, --help                 print this help and exit\n",
           "\n      --version              print the version and exit\n",
           "\n      --skip-unchanged       build only tags whose source or target changed",
           "\n      --state-file=PATH      what --skip-unchanged remembers (default "
           "republish.state)\n",
           "A dry run accepts --skip-unchanged and ignores it",
           "BUILDKIT_PROGRESS=plain",
           "\n  0  ",
           "\n  1  ",
           "\n  2  ",
           "images.yaml",
           "build_YYYYMMDD.log",
       })
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n---\n" << usage;
  // Fits a terminal, and a man page made from it.
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 100u) << usage.substr(start, end - start);
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace republish
