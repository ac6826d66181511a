// The report --report=FILE asks for: what a run, or a dry run, keeps for it along the way, and
// when and how it is written. The lines themselves are report_lines'.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "build_log/build_log.h"
#include "image_list/config.h"
#include "platform/clock.h"
#include "run/build_loop.h"
#include "run/planned_tag.h"

namespace republish {

// A run's report. Without a path every call does nothing, so that a run without --report keeps
// nothing per tag and writes nothing more.
class RunReport {
 public:
  RunReport(std::optional<std::string> path, ClockReading startTime)
      : path_(std::move(path)), startTime_(startTime) {}

  // Once the log is open: its error messages are kept from now on, for the summary's errors.
  void follow(BuildLog& log) const;

  // Right after the directory lock is taken: a path naming the list, the day's log or the state
  // file (`stateFile`, when the run has one) gets its error record, "Error writing report: <path>:
  // refusing to overwrite ...", and is never written; the run goes on, and ends with status 1.
  void checkPath(BuildLog& log, const std::optional<std::string>& stateFile);

  // Before the loop runs: each tag's account is kept.
  void follow(BuildLoop& loop) const;

  // At the end of a run that got to its builds, after the state file's rewrite: a line per tag and
  // the summary, with `status` as the exit status. Returns the run's exit status from here on:
  // `status`, or 1 when the path was refused or the report could not be written, which is then an
  // error record, "Error writing report: <reason>".
  int write(BuildLog& log, const Config& list, const BuildLoop& loop, int status);

  // The same for a run that ends before its builds: the summary alone, with the errors so far.
  int writeSummaryAlone(BuildLog& log, int status);

 private:
  int writeLines(BuildLog& log, const Config& list, const std::vector<TagAccount>& accounts,
                 int64_t imagesBuilt, int status);
  std::optional<std::string> path_;
  ClockReading startTime_;
  bool refused_ = false;
};

// A dry run's report: its plan in the same form. Problems are said on standard error, as the dry
// run says its own.
class PlanReport {
 public:
  explicit PlanReport(std::optional<std::string> path) : path_(std::move(path)) {}

  // Before anything else: a path naming the list, the day's log or the `stateFile` a plan reads
  // is refused as a run refuses it, "Error writing report: ..." on standard error, and is never
  // written.
  void checkPath(const std::optional<std::string>& stateFile);

  // Once the script has been printed with `status`: a line per tag of `list` as `plan` has it (one
  // PlannedTag per tag, in list order), then the summary with `errors`, what the dry run said on
  // standard error. Returns the exit status from here on, 1 when the report was refused or could
  // not be written.
  int write(const Config& list, const std::vector<PlannedTag>& plan,
            const std::vector<std::string>& errors, int status);

  // For a dry run that ended before its script, with `errors`: the summary alone.
  int writeSummaryAlone(const std::vector<std::string>& errors, int status);

 private:
  std::optional<std::string> path_;
  bool refused_ = false;
};

// The plan of a dry run that looks nothing up: every tag of `list` built.
std::vector<PlannedTag> everyTagBuilt(const Config& list);

}  // namespace republish
