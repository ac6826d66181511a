#include "cli/tool_main.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "cli/command_line.h"
#include "run/dockerfile.h"
#include "run/dry_run_script.h"
#include "run/exit_status.h"
#include "image_list/image_list_file.h"
#include "run/run.h"
#include "platform/clock.h"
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

// Loads the list the way a run does and prints the script, or the message a run would log.
int dryRun() {
  Result<Config> list = loadImageList();
  if (!list) {
    (void)writeAll(STDERR_FILENO, list.error().text + "\n");
    return kExitFailure;
  }
  std::string script;
  try {
    // The files a run started now must not write a Dockerfile over: neither may the script.
    KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath};
    script = dryRunScript(list.value(), kept);
  } catch (const std::bad_alloc&) {
    // A list that decoded but whose script does not fit: say so rather than abort.
    (void)writeAll(STDERR_FILENO, std::string(kProgramName) + ": " + reasonText(ENOMEM) + "\n");
    return kExitFailure;
  }
  return printOut(script);
}

// Checks the list the way a run loads it and prints every mistake found, or the message a run
// would log.
int check() {
  Result<std::string> problems = checkImageListFile(missingDockerfileDirectory);
  if (!problems) {
    (void)writeAll(STDERR_FILENO, problems.error().text + "\n");
    return kExitFailure;
  }
  if (problems.value().empty()) return kExitSuccess;
  (void)writeAll(STDERR_FILENO, problems.value());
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
  if (options.check) return check();
  if (options.dryRun) return dryRun();
  return run(options.build, options.skip);
}

}  // namespace republish
