// The lines of a report, for programs to read: one JSON object per line, one per selected tag in
// list order and then a summary of the run, or of a dry run's plan in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_log/time_zone.h"
#include "image_list/config.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "run/planned_tag.h"
#include "run/tag_account.h"

namespace republish {

// What a run's summary object says. Times and names as the log writes them.
struct RunSummary {
  WallTime started = {};
  WallTime completed = {};
  std::string log = {};  // the log's file name
  int64_t tagsProcessed = 0;
  int64_t tagsBuilt = 0;
  int64_t tagsSkipped = 0;
  int64_t tagsFailed = 0;
  int64_t tagsDeferred = 0;
  int64_t imagesBuilt = 0;
  int64_t durationNanoseconds = 0;
  int exitStatus = 0;
  // The run's errors not tied to a tag (runErrors), in log order.
  std::vector<std::string> errors = {};
};

// What a dry run's summary object says: no log, no times, nothing built.
struct PlanSummary {
  int64_t tagsProcessed = 0;
  int64_t tagsToBuild = 0;
  int64_t tagsUpToDate = 0;
  int exitStatus = 0;
  std::vector<std::string> errors = {};
};

// The messages of `errorMessages` (every error record of a run, in log order) that are not a
// tag's own: a tag's Dockerfile, build and Dockerfile removal errors are told in its object.
std::vector<std::string> runErrors(const std::vector<std::string>& errorMessages);

// Each line below is one JSON object and its line feed. Bytes that are not UTF-8 (a name, a
// reason's path) become U+FFFD, so that every line parses.

// {"type":"tag","reference":...,"error":...}: `account` of `tag` of `image`, pushed under
// `target`. A tag never started has no start or duration, whatever the account holds.
std::string tagLine(std::string_view target, const Image& image, const Tag& tag,
                    const TagAccount& account, const TimeZone& zone);

// The same for a dry run: "build" or "up to date", no attempt, no times, no error.
std::string plannedTagLine(std::string_view target, const Image& image, const Tag& tag,
                           const PlannedTag& planned);

// {"type":"summary","dry_run":false,...}
std::string runSummaryLine(const RunSummary& summary, const TimeZone& zone);

// {"type":"summary","dry_run":true,...}
std::string planSummaryLine(const PlanSummary& summary);

// Writes the report of a run to `path` whole: a line per tag of `list` with its account in
// `accounts` (one per tag, in list order), then the summary. An early end passes an empty list.
// Through a temporary file and a rename: a reader, or a run killed on the way, never leaves half a
// report, and on failure the file at `path` stays as it was. "write <path>: <reason>" on failure.
Status writeRunReport(const std::string& path, const Config& list,
                      const std::vector<TagAccount>& accounts, const RunSummary& summary,
                      const TimeZone& zone);

// The same for a dry run's plan, `plan` holding one PlannedTag per tag of `list`.
Status writePlanReport(const std::string& path, const Config& list,
                       const std::vector<PlannedTag>& plan, const PlanSummary& summary);

}  // namespace republish
