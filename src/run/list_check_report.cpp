#include "run/list_check_report.h"

#include "image_list/image_list_file.h"
#include "run/dockerfile.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "run/tool_output.h"

namespace republish {

int reportListProblems(const std::vector<std::string>& operands) {
  Result<CheckedImageList> checked = checkImageListFile(missingDockerfileDirectory);
  if (!checked) {
    printError(checked.error().text + "\n");
    return kExitFailure;
  }
  std::string report = std::move(checked.value().problems);
  // After a problem that stopped the reading there is no list to weigh the operands against.
  if (!operands.empty() && !checked.value().stopped) {
    for (const std::string& error : selectEntries(std::move(checked.value().list), operands).errors)
      report += error + "\n";
  }
  if (report.empty()) return kExitSuccess;
  printError(report);
  return kExitFailure;
}

}  // namespace republish
