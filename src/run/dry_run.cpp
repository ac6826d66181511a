#include "run/dry_run.h"

#include <cerrno>
#include <new>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "image_list/image_list_file.h"
#include "platform/clock.h"
#include "platform/reason_text.h"
#include "run/dry_run_script.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "run/kept_files.h"
#include "run/run_report.h"
#include "run/tool_output.h"

namespace republish {

int dryRun(const std::vector<std::string>& operands, const std::optional<std::string>& report) {
  PlanReport planReport(report);
  planReport.checkPath();
  Result<Config> list = loadImageList();
  if (!list) {
    printError(list.error().text + "\n");
    return planReport.writeSummaryAlone({list.error().text}, kExitFailure);
  }
  std::string script;
  EntrySelection selection;
  std::vector<PlannedTag> plan;
  try {
    selection = selectEntries(std::move(list).value(), operands);
    if (!selection.errors.empty()) {
      std::string errors;
      for (const std::string& error : selection.errors) errors += error + "\n";
      printError(errors);
      return planReport.writeSummaryAlone(selection.errors, kExitFailure);
    }
    // The files a run started now must not write a Dockerfile over: neither may the script.
    KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath};
    script = dryRunScript(selection.list, kept);
    if (report) plan = everyTagBuilt(selection.list);
  } catch (const std::bad_alloc&) {
    // A list that decoded but whose selection or script does not fit: say so rather than abort.
    printError(std::string(kProgramName) + ": " + reasonText(ENOMEM) + "\n");
    return kExitFailure;
  }
  return planReport.write(selection.list, plan, {}, printOut(script));
}

}  // namespace republish
