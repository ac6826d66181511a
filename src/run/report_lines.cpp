#include "run/report_lines.h"

#include <nlohmann/json.hpp>

#include <optional>

#include "build_log/timestamp.h"
#include "platform/file_replacement.h"
#include "run/docker_command.h"

namespace republish {

namespace {

// Keys in the order the report documents them, rather than sorted.
using Json = nlohmann::ordered_json;

constexpr std::string_view kTagRecordPrefixes[] = {
    "Error generating Dockerfile",
    "Error building image",
    "Error deleting Dockerfile",
};

const char* outcomeText(TagOutcome outcome) {
  switch (outcome) {
    case TagOutcome::kBuilt:
      return "built";
    case TagOutcome::kSkipped:
      return "skipped";
    case TagOutcome::kDeferred:
      return "deferred";
    case TagOutcome::kFailed:
      break;
  }
  return "failed";
}

template <typename T>
Json orNull(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Seconds as a JSON number: the shortest decimal that reads back as the same double, so 1.5s is
// 1.5 and not 1.50000000000000000.
Json seconds(int64_t nanoseconds) {
  return static_cast<double>(nanoseconds) / static_cast<double>(kNanosecondsPerSecond);
}

// The fields every tag's object starts with: which tag it is.
Json tagIdentity(std::string_view target, const Image& image, const Tag& tag) {
  const std::string& source = image.From.empty() ? image.Name : image.From;
  return Json{{"type", "tag"},
              {"reference", publishedReference(target, image.Name, tag.Tag)},
              {"image", image.Name},
              {"tag", tag.Tag},
              {"source", source + ":" + tag.Tag},
              {"platforms", tag.Platforms}};
}

// One line; invalid UTF-8 is replaced, never a reason to lose the report.
std::string line(const Json& object) {
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json errorList(const std::vector<std::string>& errors) {
  Json list = Json::array();
  for (const std::string& error : errors) list.push_back(error);
  return list;
}

}  // namespace

std::vector<std::string> runErrors(const std::vector<std::string>& errorMessages) {
  std::vector<std::string> errors;
  for (const std::string& message : errorMessages) {
    bool tagsOwn = false;
    for (std::string_view prefix : kTagRecordPrefixes) tagsOwn = tagsOwn || message.starts_with(prefix);
    if (!tagsOwn) errors.push_back(message);
  }
  return errors;
}

std::string tagLine(std::string_view target, const Image& image, const Tag& tag,
                    const TagAccount& account, const TimeZone& zone) {
  Json object = tagIdentity(target, image, tag);
  object["outcome"] = outcomeText(account.outcome);
  object["reason"] = orNull(account.reason);
  object["source_digest"] = orNull(account.sourceDigest);
  object["pushed_digest"] = orNull(account.pushedDigest);
  object["attempts"] = account.attempts;
  bool attempted = account.attempts > 0;
  object["started"] = attempted && account.started
                          ? Json(timestampText(*account.started, zone))
                          : Json(nullptr);
  object["duration_seconds"] = attempted && account.durationNanoseconds
                                   ? seconds(*account.durationNanoseconds)
                                   : Json(nullptr);
  object["error"] = orNull(account.error);
  return line(object);
}

std::string plannedTagLine(std::string_view target, const Image& image, const Tag& tag,
                           const PlannedTag& planned) {
  Json object = tagIdentity(target, image, tag);
  object["outcome"] = planned.upToDate ? "up to date" : "build";
  object["reason"] = orNull(planned.reason);
  object["source_digest"] = orNull(planned.sourceDigest);
  object["pushed_digest"] = orNull(planned.pushedDigest);
  object["attempts"] = 0;
  object["started"] = nullptr;
  object["duration_seconds"] = nullptr;
  object["error"] = nullptr;
  return line(object);
}

std::string runSummaryLine(const RunSummary& summary, const TimeZone& zone) {
  return line(Json{{"type", "summary"},
                   {"dry_run", false},
                   {"started", timestampText(summary.started, zone)},
                   {"completed", timestampText(summary.completed, zone)},
                   {"log", summary.log},
                   {"tags_processed", summary.tagsProcessed},
                   {"tags_built", summary.tagsBuilt},
                   {"tags_skipped", summary.tagsSkipped},
                   {"tags_failed", summary.tagsFailed},
                   {"tags_deferred", summary.tagsDeferred},
                   {"images_built", summary.imagesBuilt},
                   {"duration_seconds", seconds(summary.durationNanoseconds)},
                   {"exit_status", summary.exitStatus},
                   {"errors", errorList(summary.errors)}});
}

std::string planSummaryLine(const PlanSummary& summary) {
  return line(Json{{"type", "summary"},
                   {"dry_run", true},
                   {"tags_processed", summary.tagsProcessed},
                   {"tags_to_build", summary.tagsToBuild},
                   {"tags_up_to_date", summary.tagsUpToDate},
                   // A dry run never defers: its lookups' refusals are unknown digests.
                   {"tags_deferred", 0},
                   {"exit_status", summary.exitStatus},
                   {"errors", errorList(summary.errors)}});
}

namespace {

// Every tag of `list` in order, with its entry of `perTag`, as `lineOf` writes it; then `last`.
template <typename PerTag, typename LineOf>
Status writeLines(const std::string& path, const Config& list, const std::vector<PerTag>& perTag,
                  LineOf lineOf, const std::string& last) {
  Result<FileReplacement> started = FileReplacement::start(path);
  if (!started) return started.error();
  FileReplacement& file = started.value();
  size_t index = 0;
  for (const Image& image : list.Images) {
    for (const Tag& tag : image.Tags) {
      if (index >= perTag.size()) break;
      if (Status added = file.append(lineOf(image, tag, perTag[index++])); !added) return added;
    }
  }
  if (Status added = file.append(last); !added) return added;
  return file.commit();
}

}  // namespace

Status writeRunReport(const std::string& path, const Config& list,
                      const std::vector<TagAccount>& accounts, const RunSummary& summary,
                      const TimeZone& zone) {
  return writeLines(
      path, list, accounts,
      [&](const Image& image, const Tag& tag, const TagAccount& account) {
        return tagLine(list.Target, image, tag, account, zone);
      },
      runSummaryLine(summary, zone));
}

Status writePlanReport(const std::string& path, const Config& list,
                       const std::vector<PlannedTag>& plan, const PlanSummary& summary) {
  return writeLines(
      path, list, plan,
      [&](const Image& image, const Tag& tag, const PlannedTag& planned) {
        return plannedTagLine(list.Target, image, tag, planned);
      },
      planSummaryLine(summary));
}

}  // namespace republish
