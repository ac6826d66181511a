// The tool's command line: what it may ask for, its help text, and parsing it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "run/run_settings.h"
#include "run/tool_output.h"

namespace republish {

// What the command line asks for. No argument at all is a run that builds and pushes the list.
struct Options {
  bool help = false;     // print the help text, and nothing else
  bool version = false;  // print the version, and nothing else
  bool dryRun = false;   // print the run as a shell script instead of making it
  bool check = false;    // report the list's mistakes instead of running it
  BuildSettings build;   // clients at once and retries; a plan takes its lookups at once only
  RunDisplay display;    // what a run shows on the terminal; a dry run ignores it
  // NAME or NAME:TAG, in the order given: only those entries of the list (selectEntries).
  std::vector<std::string> operands;
  bool skipUnchanged = false;  // a dry run then plans: it looks up what a run would
  // Print the published references the list no longer names instead of running; alone, or with
  // --state-file.
  bool orphans = false;
  // --state-file, given only with --skip-unchanged or --orphans; without it the state is
  // kDefaultStatePath.
  std::optional<std::string> stateFile;
  // --report: where a run, or a dry run, writes its report.
  std::optional<std::string> report;
  // --metrics: where a run writes its gauges; a dry run writes none.
  std::optional<std::string> metricsFile;
};

// Parses argv with getopt_long: short and long forms, long ones spelt in full (never shortened),
// "--opt=value", "--opt value" and "-j4" for options with a value, and "--" ending the options.
// Operands may come anywhere, POSIXLY_CORRECT set or not, and after "--" even one that looks
// like an option. Anything not understood is an error of one line, "republish: ...", without a
// line feed. --check with --dry-run is an error too, rather than one quietly passing over the
// other: a pipeline that reads the script from a dry run must not be handed an empty one; so is
// --orphans with operands, --dry-run, --check or --skip-unchanged. argv is
// left in its order. Each call starts afresh, so it may be called any number of times in one
// process.
Result<Options> parseCommandLine(int argc, char** argv);

// What --help prints: the synopsis, one line per option, the files, the exit statuses and two
// examples, in lines of at most 80 columns.
std::string usageText();

}  // namespace republish
