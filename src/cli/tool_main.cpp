#include "cli/tool_main.h"

#include <string>

#include "cli/command_line.h"
#include "run/dry_run.h"
#include "run/exit_status.h"
#include "run/list_check_report.h"
#include "run/orphans.h"
#include "run/run.h"
#include "run/tool_output.h"
#include "state/state_file.h"

namespace republish {

namespace {

// What a run is asked to do: skipping unchanged tags is a state file to skip against.
RunSettings runSettings(const Options& options) {
  RunSettings settings{options.build, options.display, std::nullopt, options.report};
  if (options.skipUnchanged)
    settings.stateFile = options.stateFile.value_or(std::string(kDefaultStatePath));
  settings.metricsFile = options.metricsFile;
  return settings;
}

}  // namespace

int toolMain(int argc, char** argv) {
  Result<Options> parsed = parseCommandLine(argc, argv);
  if (!parsed) {
    printError(parsed.error().text + "\nTry '" + std::string(kProgramName) +
               " --help' for more information.\n");
    return kExitUsage;
  }
  const Options& options = parsed.value();
  // Help over version over a check or a dry run, as each stands alone: asking for help does
  // nothing else.
  if (options.help) return printOut(usageText());
  if (options.version) return printOut(std::string(kProgramName) + " " + REPUBLISH_VERSION "\n");
  if (options.check) return reportListProblems(options.operands);
  if (options.dryRun) return dryRun(runSettings(options), options.operands);
  if (options.orphans)
    return listOrphans(options.stateFile.value_or(std::string(kDefaultStatePath)));
  return run(runSettings(options), options.operands);
}

}  // namespace republish
