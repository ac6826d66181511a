#include "run/run_report.h"

#include "build_log/time_zone.h"
#include "image_list/image_list_file.h"
#include "run/exit_status.h"
#include "run/kept_files.h"
#include "run/report_lines.h"
#include "run/tool_output.h"

namespace republish {

namespace {

constexpr const char* kWriteError = "Error writing report: ";

}  // namespace

void RunReport::follow(BuildLog& log) const {
  if (path_) log.keepErrorMessages();
}

void RunReport::checkPath(BuildLog& log, const std::optional<std::string>& stateFile) {
  if (!path_ || refused_) return;
  KeptFiles kept{logFileName(startTime_.wall, log.zone()), kImageListPath,
                 stateFile.value_or(std::string())};
  if (std::optional<std::string> refusal = outputFileRefusal(*path_, kept)) {
    refused_ = true;
    logErrorInfo(log, readClock().wall, kWriteError + *refusal);
  }
}

void RunReport::follow(BuildLoop& loop) const {
  if (path_) loop.keepEachTag();
}

int RunReport::write(BuildLog& log, const Config& list, const BuildLoop& loop, int status) {
  return writeLines(log, list, loop.account().tags(), loop.totalImages(), status);
}

int RunReport::writeSummaryAlone(BuildLog& log, int status) {
  return writeLines(log, Config{}, {}, 0, status);
}

int RunReport::writeLines(BuildLog& log, const Config& list,
                          const std::vector<TagAccount>& accounts, int64_t imagesBuilt,
                          int status) {
  if (!path_) return status;
  // A run that ended before the check still never writes over its own files.
  checkPath(log, std::nullopt);
  if (refused_) return kExitFailure;
  ClockReading now = readClock();
  RunSummary summary{
      .started = startTime_.wall,
      .completed = now.wall,
      .log = logFileName(startTime_.wall, log.zone()),
      .tagsProcessed = static_cast<int64_t>(accounts.size()),
      .imagesBuilt = imagesBuilt,
      .durationNanoseconds =
          elapsedNanoseconds(now.monotonicNanoseconds, startTime_.monotonicNanoseconds),
      .exitStatus = status,
      .errors = runErrors(log.errorMessages()),
  };
  for (const TagAccount& account : accounts) {
    if (account.outcome == TagOutcome::kBuilt) ++summary.tagsBuilt;
    if (account.outcome == TagOutcome::kSkipped) ++summary.tagsSkipped;
    if (account.outcome == TagOutcome::kFailed) ++summary.tagsFailed;
    if (account.outcome == TagOutcome::kDeferred) ++summary.tagsDeferred;
  }
  Status written = writeRunReport(*path_, list, accounts, summary, log.zone());
  if (written) return status;
  logErrorInfo(log, readClock().wall, kWriteError + written.error().text);
  return kExitFailure;
}

void PlanReport::checkPath(const std::optional<std::string>& stateFile) {
  if (!path_) return;
  KeptFiles kept{logFileName(readClock().wall, localZone()), kImageListPath,
                 stateFile.value_or("")};
  if (std::optional<std::string> refusal = outputFileRefusal(*path_, kept)) {
    refused_ = true;
    printError(kWriteError + *refusal + "\n");
  }
}

int PlanReport::write(const Config& list, const std::vector<PlannedTag>& plan,
                      const std::vector<std::string>& errors, int status) {
  if (!path_) return status;
  if (refused_) return kExitFailure;
  PlanSummary summary{.tagsProcessed = static_cast<int64_t>(plan.size()),
                      .exitStatus = status,
                      .errors = errors};
  for (const PlannedTag& planned : plan) ++(planned.upToDate ? summary.tagsUpToDate : summary.tagsToBuild);
  Status written = writePlanReport(*path_, list, plan, summary);
  if (written) return status;
  printError(kWriteError + written.error().text + "\n");
  return kExitFailure;
}

int PlanReport::writeSummaryAlone(const std::vector<std::string>& errors, int status) {
  return write(Config{}, {}, errors, status);
}

std::vector<PlannedTag> everyTagBuilt(const Config& list) {
  size_t tags = 0;
  for (const Image& image : list.Images) tags += image.Tags.size();
  return std::vector<PlannedTag>(tags);
}

}  // namespace republish
