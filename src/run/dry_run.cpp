#include "run/dry_run.h"

#include <cerrno>
#include <new>
#include <optional>

#include "build_log/build_log.h"
#include "build_log/time_zone.h"
#include "image_list/image_list_file.h"
#include "platform/clock.h"
#include "platform/private_directory.h"
#include "platform/reason_text.h"
#include "run/docker_clients.h"
#include "run/dry_run_script.h"
#include "run/entry_selection.h"
#include "run/exit_status.h"
#include "run/kept_files.h"
#include "run/plan.h"
#include "run/run_report.h"
#include "run/tool_output.h"
#include "state/state_file.h"

namespace republish {

namespace {

// The state's entries as a run would find them, its errors said as the run's records say them.
// A state file that cannot be used is read as empty: every tag is then planned as new.
StateEntries readState(const std::string& path, KeptFiles& kept, DryRunOutcome& outcome) {
  auto report = [&](const std::string& message) {
    outcome.exitStatus = kExitFailure;
    outcome.errors.push_back(message);
  };
  if (std::optional<std::string> refusal = stateFileRefusal(path, kept)) {
    report("Error reading state file: " + *refusal);
    return {};
  }
  Result<StateEntries> read = readStateFile(path, report);
  if (!read) {
    report("Error reading state file: " + read.error().text);
    return {};
  }
  // A run that has the state file writes no Dockerfile over it.
  kept.stateFile = path;
  return std::move(read).value();
}

size_t tagCount(const Config& config) {
  size_t count = 0;
  for (const Image& image : config.Images) count += image.Tags.size();
  return count;
}

// The plan, with the lookups a run would make: their answers go to a directory of the dry run's
// own, as a run's do. Without one a run looks nothing up and builds every tag as without a state
// file, and so does the plan.
std::optional<Plan> makePlan(const Config& list, const StateEntries& recorded,
                             const BuildSettings& build, DryRunOutcome& outcome) {
  Result<PrivateDirectory> directory = PrivateDirectory::make(temporaryBases());
  if (!directory) {
    outcome.exitStatus = kExitFailure;
    outcome.errors.push_back("Error creating temporary directory: " + directory.error().text);
    return std::nullopt;
  }
  // Every lookup has ended before the directory goes.
  DockerClients clients;
  clients.collectAnswersIn(directory.value().path());
  SystemClock clock;
  return planTags(list, recorded, build.jobs, clients, clock);
}

// A dry run writes no metrics file, but a path a run would refuse is refused here too: what the
// dry run accepts, the run it stands for accepts. False, with the run's words on standard error,
// when it is refused.
bool metricsPathAccepted(const RunSettings& settings) {
  if (!settings.metricsFile) return true;
  KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath,
                 settings.stateFile.value_or("")};
  std::optional<std::string> refusal = outputFileRefusal(*settings.metricsFile, kept);
  if (!refusal) return true;
  printError("Error writing metrics: " + *refusal + "\n");
  return false;
}

}  // namespace

DryRunOutcome workOutDryRun(const RunSettings& settings, const std::vector<std::string>& operands) {
  DryRunOutcome outcome;
  Result<Config> list = loadImageList();
  if (!list) {
    outcome.errors.push_back(list.error().text);
    outcome.exitStatus = kExitFailure;
    return outcome;
  }
  try {
    EntrySelection selection = selectEntries(std::move(list).value(), operands);
    if (!selection.errors.empty()) {
      outcome.errors = std::move(selection.errors);
      outcome.exitStatus = kExitFailure;
      return outcome;
    }
    // The files a run started now must not write a Dockerfile over: neither may the script.
    KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath};
    std::optional<Plan> plan;
    if (settings.stateFile) {
      StateEntries recorded = readState(*settings.stateFile, kept, outcome);
      plan = makePlan(selection.list, recorded, settings.build, outcome);
    }
    if (plan) {
      outcome.script = dryRunScript(selection.list, kept, *plan);
      outcome.tags = std::move(plan->tags);
    } else {
      outcome.script = dryRunScript(selection.list, kept);
      outcome.tags.resize(tagCount(selection.list));
    }
    outcome.list = std::move(selection.list);
  } catch (const std::bad_alloc&) {
    // A list that decoded but whose selection or script does not fit: say so rather than abort.
    outcome = DryRunOutcome{};
    outcome.errors.push_back(std::string(kProgramName) + ": " + reasonText(ENOMEM));
    outcome.exitStatus = kExitFailure;
  }
  return outcome;
}

int dryRun(const RunSettings& settings, const std::vector<std::string>& operands) {
  PlanReport planReport(settings.report);
  planReport.checkPath(settings.stateFile);
  const bool metricsAccepted = metricsPathAccepted(settings);
  DryRunOutcome outcome = workOutDryRun(settings, operands);
  if (!metricsAccepted) outcome.exitStatus = kExitFailure;
  std::string errors;
  for (const std::string& error : outcome.errors) errors += error + "\n";
  if (!errors.empty()) printError(errors);
  if (outcome.script.empty())
    return planReport.writeSummaryAlone(outcome.errors, outcome.exitStatus);
  int printed = printOut(outcome.script);
  int status = outcome.exitStatus != kExitSuccess ? outcome.exitStatus : printed;
  return planReport.write(outcome.list, outcome.tags, outcome.errors, status);
}

}  // namespace republish
