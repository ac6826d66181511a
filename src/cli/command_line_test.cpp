#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "test_support/scoped_variable.h"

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
  if (o.display.outputSync) flags += " output-sync";
  if (o.display.verbose) flags += " verbose";
  for (const std::string& operand : o.operands) flags += " [" + operand + "]";
  if (o.skipUnchanged) flags += " skip-unchanged";
  if (o.orphans) flags += " orphans";
  if (o.stateFile) flags += " state=" + *o.stateFile;
  if (o.metricsFile) flags += " metrics=" + *o.metricsFile;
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
      {{"-?"}, "republish: invalid option -- '?'"},
      {{"-:"}, "republish: invalid option -- ':'"},
      // Operands, kept as written and in their order, wherever they stand among the options.
      {{"app"}, "ok [app]"},
      {{"app:1.27", "reg:5000/lib", "app"}, "ok [app:1.27] [reg:5000/lib] [app]"},
      {{"app", "-n", "lib:2"}, "ok dry-run [app] [lib:2]"},
      {{"-j", "4", "app", "--retries=2", "lib"}, "ok jobs=4 retries=2 [app] [lib]"},
      {{"nginx", "--dry-run"}, "ok dry-run [nginx]"},
      {{"app", "-j", "2", "lib", "-Ov", "--skip-unchanged"},
       "ok jobs=2 output-sync verbose [app] [lib] skip-unchanged"},
      {{"-"}, "ok [-]"},
      {{""}, "ok []"},
      // After "--" everything is an operand, even what looks like an option.
      {{"--", "-n"}, "ok [-n]"},
      {{"-n", "--", "--help", "app"}, "ok dry-run [--help] [app]"},
      // Output whole per build, and the log on standard error.
      {{"-O"}, "ok output-sync"},
      {{"--output-sync", "--verbose"}, "ok output-sync verbose"},
      {{"-v"}, "ok verbose"},
      {{"-Ovj4", "app"}, "ok jobs=4 output-sync verbose [app]"},
      {{"-nOv"}, "ok dry-run output-sync verbose"},  // a dry run ignores both
      {{"--retries=1", "-vO", "--", "x:y"}, "ok retries=1 output-sync verbose [x:y]"},
      {{"--output"}, "republish: unrecognized option '--output'"},
      {{"--verbose=2"}, "republish: option '--verbose' doesn't allow an argument"},
      {{"-o"}, "republish: invalid option -- 'o'"},
      {{"-V"}, "republish: invalid option -- 'V'"},  // -v is --verbose, not --version
      {{"app", "-x"}, "republish: invalid option -- 'x'"},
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
      // The first problem is the one reported, operands or not.
      {{"--dryrun", "-x", "foo"}, "republish: unrecognized option '--dryrun'"},
      {{"foo", "-j0", "-x"}, "republish: invalid argument '0' for '--jobs': not between 1 and 64"},
      // A check takes the options of a run and ignores them, as a dry run does; it will not
      // stand in for a dry run, nor a dry run for it, and that is found before help is.
      {{"--check"}, "ok check"},
      {{"--check", "-j", "4", "--retries=2"}, "ok check jobs=4 retries=2"},
      {{"--check", "--version"}, "ok version check"},
      {{"--check", "-n"}, "republish: options '--check' and '--dry-run' cannot be combined"},
      {{"-nh", "--check"}, "republish: options '--check' and '--dry-run' cannot be combined"},
      {{"--check", "x"}, "ok check [x]"},
      {{"--chec"}, "republish: unrecognized option '--chec'"},
      {{"--check=all"}, "republish: option '--check' doesn't allow an argument"},
      // A state file only with skipping; a dry run takes both and ignores them.
      {{"--skip-unchanged"}, "ok skip-unchanged"},
      {{"--skip-unchanged", "--state-file", "/cache/x y"}, "ok skip-unchanged state=/cache/x y"},
      {{"--state-file=s", "-n", "--skip-unchanged"}, "ok dry-run skip-unchanged state=s"},
      {{"--state-file=s"},
       "republish: option '--state-file' requires '--skip-unchanged' or '--orphans'"},
      {{"-n", "--state-file=s"},
       "republish: option '--state-file' requires '--skip-unchanged' or '--orphans'"},
      {{"--skip-unchanged", "--state-file="},
       "republish: invalid argument '' for '--state-file': an empty path"},
      {{"--metrics", "/var/lib/collector/republish.prom"},
       "ok metrics=/var/lib/collector/republish.prom"},
      {{"-n", "--metrics=m.prom"}, "ok dry-run metrics=m.prom"},
      {{"--metrics="}, "republish: invalid argument '' for '--metrics': an empty path"},
      {{"--skip"}, "republish: unrecognized option '--skip'"},
      // --orphans takes a state file and the options a run ignores it for, and nothing that
      // would make it answer another question.
      {{"--orphans"}, "ok orphans"},
      {{"--orphans", "--state-file", "s", "-j", "2", "-v"}, "ok jobs=2 verbose orphans state=s"},
      {{"--orphans", "-n"}, "republish: options '--orphans' and '--dry-run' cannot be combined"},
      {{"--check", "--orphans"}, "republish: options '--orphans' and '--check' cannot be combined"},
      {{"--orphans", "--skip-unchanged"},
       "republish: options '--orphans' and '--skip-unchanged' cannot be combined"},
      {{"--orphans", "nginx"}, "republish: option '--orphans' takes no operands"},
      {{"--", "nginx", "--orphans"}, "ok [nginx] [--orphans]"},
      {{"--orphans=all"}, "republish: option '--orphans' doesn't allow an argument"},
  };
  // Every row once more with POSIXLY_CORRECT set, which would otherwise make getopt_long stop at
  // the first operand: 'republish nginx --dry-run' must never start a real run.
  for (bool posixlyCorrect : {false, true}) {
    std::optional<test_support::ScopedVariable> variable;
    if (posixlyCorrect) variable.emplace("POSIXLY_CORRECT", "1");
    for (const Case& c : cases) {
      std::string words;
      for (const std::string& word : c.words) words += " " + word;
      EXPECT_EQ(describe(parse(c.words)), c.expected)
          << "words:" << words << (posixlyCorrect ? " with POSIXLY_CORRECT" : "");
    }
  }
}

TEST(ParseCommandLine, EveryCallStartsAfresh) {
  // A parse that stopped inside a cluster must not leave the next one starting there.
  EXPECT_EQ(describe(parse({"-xn"})), "republish: invalid option -- 'x'");
  EXPECT_EQ(describe(parse({"-h"})), "ok help");
  EXPECT_EQ(describe(parse({"foo", "-v"})), "ok verbose [foo]");
  EXPECT_EQ(describe(parse({})), "ok");
}

TEST(UsageText, ListsEveryOptionAndTheExitStatusesWithinEightyColumns) {
  std::string usage = usageText();
  EXPECT_EQ(usage.rfind("Usage: republish [OPTION]... [NAME[:TAG]]...\n", 0), 0u) << usage;
  for (const char* line : {
           "\n      --check                report the mistakes in images.yaml; build nothing\n",
           "\n  -n, --dry-run              print the run as a shell script; build nothing\n",
           "\n  -j, --jobs=N               run up to N builds at once, 1 to 64 (default 1)\n",
           "\n      --retries=N            retry a failed build N times, 0 to 10 (default 0)\n",
           "\n      --retry-delay=SECONDS  wait before a retry, doubled each time (default 10)\n",
           "\n  -O, --output-sync          show each build's output whole once it has ended\n",
           "\n  -v, --verbose              also write every line of the log to standard error\n",
           "\n  -h, --help                 print this help and exit\n",
           "\n      --version              print the version and exit\n",
           "\n      --skip-unchanged       build only tags whose source or target changed\n",
           "\n      --state-file=PATH      where --skip-unchanged keeps what it pushed\n",
           "\n      --metrics=FILE         write the run's gauges to FILE for a collector\n",
           "A dry run with it is a plan",
           "\n      --orphans              print references images.yaml no longer publishes\n",
           "NAME:TAG",
           "\n  0  ",
           "\n  1  ",
           "\n  2  ",
           "\n  75 ",
           "images.yaml",
           "build_YYYYMMDD.log",
           "\nExamples:\n  republish ",
       })
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n---\n" << usage;
  // Two examples, and the way to the manual last.
  size_t examples = usage.find("\nExamples:\n");
  ASSERT_NE(examples, std::string::npos);
  size_t count = 0;
  for (size_t at = examples; (at = usage.find("\n  republish ", at)) != std::string::npos; ++at)
    ++count;
  EXPECT_EQ(count, 2u) << usage;
  EXPECT_TRUE(
      usage.ends_with("\n\nSee 'man republish' for the list, the log and the exit statuses.\n"))
      << usage;
  // Fits a terminal of 80 columns.
  size_t start = 0;
  for (size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
}

}  // namespace
}  // namespace republish
