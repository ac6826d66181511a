#include "cli/tool_main.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "run/dry_run_script.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "image_list/image_list_file.h"
#include "run/run.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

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
    script = dryRunScript(selection.list);
  } catch (const std::bad_alloc&) {
    // A list that decoded but whose selection or script does not fit: say so rather than abort.
    (void)writeAll(STDERR_FILENO, std::string(kProgramName) + ": " + reasonText(ENOMEM) + "\n");
    return kExitFailure;
  }
  return printOut(script);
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
  // Help over version over a dry run, as each stands alone: asking for help does nothing else.
  if (options.help) return printOut(usageText());
  if (options.version) return printOut(std::string(kProgramName) + " " + REPUBLISH_VERSION "\n");
  if (options.dryRun) return dryRun(options.operands);
  return run(options.build, options.operands, options.display);
}

}  // namespace republish
