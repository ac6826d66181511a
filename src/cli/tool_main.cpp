#include "cli/tool_main.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "cli/command_line.h"
#include "image_list/image_list_file.h"
#include "platform/clock.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"
#include "run/dockerfile.h"
#include "run/dry_run_script.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "run/run.h"

namespace republish {

namespace {

// Writes what was asked for to standard output. A reader that went away, or a full disk, must not
// pass for a complete script or help text.
int printOut(std::string_view text) {
  if (int error = writeAll(STDOUT_FILENO, text)) {
    (void)writeAll(STDERR_FILENO,
                   std::string(kProgramName) + ": write error: " + reasonText(error) + "\n");
    return kExitFailure;
  }
  return kExitSuccess;
}

// Loads the list and selects its entries the way a run does and prints the script, or the
// messages a run would log.
int dryRun(const std::vector<std::string>& operands) {
  Result<Config> list = loadImageList();
  if (!list) {
    (void)writeAll(STDERR_FILENO, list.error().text + "\n");
    return kExitFailure;
  }
  std::string script;
  try {
    EntrySelection selection = selectEntries(std::move(list).value(), operands);
    if (!selection.errors.empty()) {
      std::string errors;
      for (const std::string& error : selection.errors) errors += error + "\n";
      (void)writeAll(STDERR_FILENO, errors);
      return kExitFailure;
    }
    // The files a run started now must not write a Dockerfile over: neither may the script.
    KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath};
    script = dryRunScript(selection.list, kept);
  } catch (const std::bad_alloc&) {
    // A list that decoded but whose selection or script does not fit: say so rather than abort.
    (void)writeAll(STDERR_FILENO, std::string(kProgramName) + ": " + reasonText(ENOMEM) + "\n");
    return kExitFailure;
  }
  return printOut(script);
}

// Checks the list the way a run loads it and prints every mistake found, then every operand that
// selects nothing, or the message a run would log. Operands do not narrow the check: the whole
// list is what the nightly run reads.
int check(const std::vector<std::string>& operands) {
  Result<std::string> problems = checkImageListFile(missingDockerfileDirectory);
  if (!problems) {
    (void)writeAll(STDERR_FILENO, problems.error().text + "\n");
    return kExitFailure;
  }
  std::string report = problems.value();
  if (!operands.empty()) {
    Result<Config> list = loadImageList();
    if (!list) {
      (void)writeAll(STDERR_FILENO, list.error().text + "\n");
      return kExitFailure;
    }
    for (const std::string& error : selectEntries(std::move(list).value(), operands).errors)
      report += error + "\n";
  }
  if (report.empty()) return kExitSuccess;
  (void)writeAll(STDERR_FILENO, report);
  return kExitFailure;
}

}  // namespace

int toolMain(int argc, char** argv) {
  Result<Options> parsed = parseCommandLine(argc, argv);
  if (!parsed) {
    (void)writeAll(STDERR_FILENO, parsed.error().text + "\nTry '" + std::string(kProgramName) +
                                      " --help' for more information.\n");
    return kExitUsage;
  }
  const Options& options = parsed.value();
  // Help over version over a check or a dry run, as each stands alone: asking for help does
  // nothing else.
  if (options.help) return printOut(usageText());
  if (options.version) return printOut(std::string(kProgramName) + " " + REPUBLISH_VERSION "\n");
  if (options.check) return check(options.operands);
  if (options.dryRun) return dryRun(options.operands);
  return run(options.build, options.operands, options.display, options.skip);
}

}  // namespace republish
