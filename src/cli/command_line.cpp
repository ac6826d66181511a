#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <span>
#include <vector>

#include "cli/decimal_seconds.h"
#include "cli/whole_number.h"

namespace republish {

namespace {

// Sixty-four clients are already more than one machine's docker can drive; a larger number is
// more likely a typo than a plan.
constexpr long kMostJobs = 64;
constexpr long kMostRetries = 10;
constexpr int64_t kLongestFirstRetryDelaySeconds = 3600;

// One option: how it is spelt, what --help says of it, and what it sets. A new option is one more
// entry in kOptions; the getopt tables and the help lines follow from it.
struct OptionEntry {
  char shortName;  // '\0' when there is only the long form
  const char* longName;
  const char* argumentName;  // nullptr when it takes no value; shown as --name=ARG in the help
  const char* help;          // one line
  // Sets the option in `options`; `value` is nullptr when the option takes none. An error's text
  // says what is wrong with the value ("not a whole number").
  Status (*apply)(Options& options, const char* value);
};

constexpr OptionEntry kOptions[] = {
    {'\0', "check", nullptr, "report the mistakes in images.yaml; build nothing",
     [](Options& options, const char*) -> Status {
       options.check = true;
       return {};
     }},
    {'n', "dry-run", nullptr, "print the run as a shell script; build nothing",
     [](Options& options, const char*) -> Status {
       options.dryRun = true;
       return {};
     }},
    {'j', "jobs", "N", "run up to N builds at once, 1 to 64 (default 1)",
     [](Options& options, const char* value) -> Status {
       Result<long> jobs = parseWholeNumber(value, 1, kMostJobs);
       if (!jobs) return jobs.error();
       options.build.jobs = static_cast<int>(jobs.value());
       return {};
     }},
    {'\0', "retries", "N", "retry a failed build N times, 0 to 10 (default 0)",
     [](Options& options, const char* value) -> Status {
       Result<long> retries = parseWholeNumber(value, 0, kMostRetries);
       if (!retries) return retries.error();
       options.build.retries = static_cast<int>(retries.value());
       return {};
     }},
    {'\0', "retry-delay", "SECONDS", "wait before a retry, doubled each time (default 10)",
     [](Options& options, const char* value) -> Status {
       Result<int64_t> delay = parseDecimalSeconds(value, kLongestFirstRetryDelaySeconds);
       if (!delay) return delay.error();
       options.build.firstRetryDelayNanoseconds = delay.value();
       return {};
     }},
    {'O', "output-sync", nullptr, "show each build's output whole once it has ended",
     [](Options& options, const char*) -> Status {
       options.display.outputSync = true;
       return {};
     }},
    {'v', "verbose", nullptr, "also write every line of the log to standard error",
     [](Options& options, const char*) -> Status {
       options.display.verbose = true;
       return {};
     }},
    {'\0', "skip-unchanged", nullptr, "build only tags whose source or target changed",
     [](Options& options, const char*) -> Status {
       options.skipUnchanged = true;
       return {};
     }},
    {'\0', "orphans", nullptr, "print references images.yaml no longer publishes",
     [](Options& options, const char*) -> Status {
       options.orphans = true;
       return {};
     }},
    {'\0', "state-file", "PATH", "where --skip-unchanged keeps what it pushed",
     [](Options& options, const char* value) -> Status {
       if (*value == '\0') return Error{"an empty path"};
       options.stateFile = value;
       return {};
     }},
    {'\0', "report", "FILE", "write an account of the run to FILE, as JSON Lines",
     [](Options& options, const char* value) -> Status {
       if (*value == '\0') return Error{"an empty path"};
       options.report = value;
       return {};
     }},
    {'\0', "metrics", "FILE", "write the run's gauges to FILE for a collector",
     [](Options& options, const char* value) -> Status {
       if (*value == '\0') return Error{"an empty path"};
       options.metricsFile = value;
       return {};
     }},
    {'h', "help", nullptr, "print this help and exit",
     [](Options& options, const char*) -> Status {
       options.help = true;
       return {};
     }},
    {'\0', "version", nullptr, "print the version and exit",
     [](Options& options, const char*) -> Status {
       options.version = true;
       return {};
     }},
};

// getopt_long returns the short name of an option that has one, and this plus the option's index
// for one that has not: above every character, so the two never meet.
constexpr int kLongOnlyBase = 256;

const OptionEntry* entryFor(int code) {
  std::span<const OptionEntry> entries(kOptions);
  if (code >= kLongOnlyBase) {
    size_t index = static_cast<size_t>(code - kLongOnlyBase);
    return index < entries.size() ? &entries[index] : nullptr;
  }
  for (const OptionEntry& entry : entries)
    if (code != '\0' && entry.shortName == code) return &entry;
  return nullptr;
}

std::string failure(const std::string& problem) {
  return std::string(kProgramName) + ": " + problem;
}

// The name part of a long option as written: "--jobs=4" gives "jobs".
std::string_view writtenLongName(std::string_view element) {
  return element.substr(2, element.find('=', 2) - 2);
}

}  // namespace

Result<Options> parseCommandLine(int argc, char** argv) {
  // The leading '-' hands each operand back in turn (as code 1) rather than leaving the operands
  // for after the options: so operands may stand anywhere even with POSIXLY_CORRECT set, which
  // would otherwise end the options at the first operand and turn 'republish nginx --dry-run'
  // into a real run. "--" still ends the options. The ':' after it makes a missing value its own
  // answer rather than one more '?'.
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionEntry& entry = kOptions[i];
    int code = entry.shortName != '\0' ? entry.shortName : kLongOnlyBase + static_cast<int>(i);
    if (entry.shortName != '\0') {
      shortOptions.push_back(entry.shortName);
      if (entry.argumentName != nullptr) shortOptions.push_back(':');
    }
    longOptions.push_back({entry.longName,
                           entry.argumentName != nullptr ? required_argument : no_argument, nullptr,
                           code});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // Our own messages, naming the tool rather than argv[0]; and optind 0 makes glibc forget any
  // earlier parse entirely, cluster position included.
  opterr = 0;
  optind = 0;
  Options options;
  for (;;) {
    // Set only when getopt_long matched a long word: the one sure sign of where an option came
    // from, since inside a cluster of short options optind still points at an earlier word.
    int longIndex = -1;
    int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
    if (code == -1) break;
    if (code == 1) {
      options.operands.emplace_back(optarg);
      continue;
    }
    // The word just looked at, for the errors: a long word or a missing value has moved optind
    // past it, and an error inside a cluster names the character alone.
    std::string_view element = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    bool longForm = element.starts_with("--");
    if (code == '?') {
      if (optopt == 0 && longForm)
        return Error{failure("unrecognized option '" + std::string(element) + "'")};
      const OptionEntry* entry = entryFor(optopt);
      if (entry != nullptr && longForm)
        return Error{
            failure("option '--" + std::string(entry->longName) + "' doesn't allow an argument")};
      return Error{
          failure("invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'")};
    }
    const OptionEntry* entry = entryFor(code == ':' ? optopt : code);
    if (entry == nullptr) return Error{failure("internal error: unexpected option")};
    // getopt_long takes any unambiguous prefix of a long option, so "--retry 3" would quietly be
    // --retry-delay. A tool that pushes to a registry takes its long options only as spelt. A
    // value given as the next word has moved optind past it too: the option is the word before.
    if (longIndex >= 0) {
      std::string_view option = optarg != nullptr && optind >= 2 && optarg == argv[optind - 1]
                                    ? std::string_view(argv[optind - 2])
                                    : element;
      if (writtenLongName(option) != entry->longName)
        return Error{failure("unrecognized option '" + std::string(option) + "'")};
    }
    if (code == ':') {
      if (longForm)
        return Error{
            failure("option '--" + std::string(entry->longName) + "' requires an argument")};
      return Error{
          failure("option requires an argument -- '" + std::string(1, entry->shortName) + "'")};
    }
    if (Status applied = entry->apply(options, optarg); !applied)
      return Error{failure("invalid argument '" + std::string(optarg != nullptr ? optarg : "") +
                           "' for '--" + entry->longName + "': " + applied.error().text)};
  }
  // Whatever follows "--".
  for (int i = optind; i < argc; ++i) options.operands.emplace_back(argv[i]);
  if (options.check && options.dryRun)
    return Error{failure("options '--check' and '--dry-run' cannot be combined")};
  // --orphans reads the whole list against the whole state: a selection, a script or a check
  // would make it answer some other question.
  if (options.orphans) {
    for (auto [given, name] :
         {std::pair{options.dryRun, "--dry-run"}, std::pair{options.check, "--check"},
          std::pair{options.skipUnchanged, "--skip-unchanged"}}) {
      if (given)
        return Error{
            failure("options '--orphans' and '" + std::string(name) + "' cannot be combined")};
    }
    if (!options.operands.empty()) return Error{failure("option '--orphans' takes no operands")};
  }
  // A state file named for a run that would never read it is a mistake in the command line.
  if (options.stateFile && !options.skipUnchanged && !options.orphans)
    return Error{failure("option '--state-file' requires '--skip-unchanged' or '--orphans'")};
  return options;
}

std::string usageText() {
  std::vector<std::pair<std::string, std::string>> lines;
  size_t width = 0;
  for (const OptionEntry& entry : kOptions) {
    std::string left =
        entry.shortName != '\0' ? std::string("  -") + entry.shortName + ", " : std::string(6, ' ');
    left.append("--").append(entry.longName);
    if (entry.argumentName != nullptr) left.append("=").append(entry.argumentName);
    width = std::max(width, left.size());
    lines.emplace_back(std::move(left), entry.help);
  }

  std::string text = "Usage: " + std::string(kProgramName) + " [OPTION]... [NAME[:TAG]]...\n";
  text +=
      "Build every tag of every image in images.yaml for its platforms with\n"
      "'docker buildx build --push', push it under the list's target, and record each\n"
      "build, each failure and the totals in the day's build log. Operands select\n"
      "entries of the list: NAME every tag of that image, NAME:TAG one tag.\n"
      "\n"
      "Options:\n";
  for (const auto& [left, help] : lines)
    text += left + std::string(width + 2 - left.size(), ' ') + help + "\n";
  text +=
      "\n"
      "With --skip-unchanged each tag's source, and then its target, is looked up first\n"
      "with 'docker buildx imagetools inspect': a tag is skipped while both still hold\n"
      "what was built and pushed; a tag that is built is pinned to its source's digest.\n"
      "A dry run with it is a plan: it reads the state file without writing it, makes\n"
      "the same lookups, and prints a script that builds only what a run would, saying\n"
      "why, and names each tag that is up to date.\n"
      "A tag pinned with 'digest: sha256:...' in images.yaml is built from that\n"
      "digest, and its source is never looked up.\n"
      "\n"
      "--orphans prints, one per line, each reference the state file says was\n"
      "published that no entry of images.yaml publishes any more; it removes nothing.\n"
      "\n"
      "Files, in the working directory:\n"
      "  images.yaml          the list: target, images, their tags and platforms\n"
      "  build_YYYYMMDD.log   the day's build log, appended to by every run\n"
      "  Dockerfile.NAME:TAG  written for each tag, removed once it is built\n"
      "  republish.state      with --skip-unchanged: what each tag was built from\n"
      "\n"
      "Exit status:\n"
      "  0  every tag was built or skipped, the help, version, dry run or orphans were\n"
      "     printed, or --check found no mistake\n"
      "  1  an error was logged, the log would not open, a dry run or --orphans failed,\n"
      "     or --check found a mistake\n"
      "  2  the command line was not understood; nothing was done\n"
      "  75 no error, but a registry's pull quota was spent: tags were put off to the\n"
      "     next run\n"
      "\n"
      "Examples:\n"
      "  republish -n nginx:1.27   print what a run would do for that one tag\n"
      "  republish -j 8 -O -v      eight builds at once, each build's output whole,\n"
      "                            and every line of the log on the terminal too\n"
      "\n"
      "See 'man republish' for the list, the log and the exit statuses.\n";
  return text;
}

}  // namespace republish
