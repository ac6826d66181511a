#include "run/metrics_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/fd.h"
#include "platform/file_replacement.h"
#include "platform/read_file.h"
#include "platform/reason_text.h"
#include "run/exit_status.h"

namespace republish {

namespace {

constexpr std::string_view kLastSuccess = "republish_last_success_timestamp_seconds";

// The words of each outcome in the file, in one table so that an outcome is one more row.
struct OutcomeName {
  TagOutcome outcome;
  const char* label;
};
constexpr OutcomeName kOutcomeNames[] = {
    {TagOutcome::kBuilt, "built"},
    {TagOutcome::kSkipped, "skipped"},
    {TagOutcome::kFailed, "failed"},
    {TagOutcome::kDeferred, "deferred"},
};
static_assert(std::size(kOutcomeNames) == kTagOutcomeCount, "every outcome has its label");

// A previous file is a few hundred bytes; anything much larger is not one of ours.
constexpr size_t kMaxPreviousBytes = 64 * 1024;

// Seconds with three decimals: a gauge holds a float, and milliseconds are finer than any alert.
std::string secondsText(int64_t milliseconds) {
  char text[32];
  uint64_t magnitude = milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds)
                                        : static_cast<uint64_t>(milliseconds);
  std::snprintf(text, sizeof text, "%s%llu.%03llu", milliseconds < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return text;
}

std::string timestampText(WallTime time) {
  return secondsText(time.seconds * 1000 + time.nanoseconds / 1'000'000);
}

void addGauge(std::string& text, std::string_view name, std::string_view help) {
  text.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text.append("# TYPE ").append(name).append(" gauge\n");
}

void addGauge(std::string& text, std::string_view name, std::string_view help,
              std::string_view value) {
  addGauge(text, name, help);
  text.append(name).append(" ").append(value).append("\n");
}

}  // namespace

std::string metricsText(const RunMetrics& metrics) {
  const RunEnd* end = metrics.end ? &*metrics.end : nullptr;
  std::optional<std::string> lastSuccess = metrics.lastSuccess;
  if (end && end->exitStatus == 0) lastSuccess = timestampText(end->end);

  std::string text;
  addGauge(text, "republish_run_start_timestamp_seconds",
           "When the last run started, in seconds since the epoch.", timestampText(metrics.start));
  if (end)
    addGauge(text, "republish_run_end_timestamp_seconds",
             "When the last run ended, in seconds since the epoch.", timestampText(end->end));
  addGauge(text, "republish_run_in_progress", "1 while a run is building, else 0.",
           end ? "0" : "1");
  if (end)
    addGauge(text, "republish_run_success", "1 when the last run ended with exit status 0.",
             end->exitStatus == 0 ? "1" : "0");
  if (lastSuccess)
    addGauge(text, kLastSuccess,
             "When a run last ended with exit status 0, in seconds since the epoch.", *lastSuccess);
  if (!end) return text;
  addGauge(text, "republish_run_duration_seconds", "How long the last run took.",
           secondsText(end->durationNanoseconds / 1'000'000));
  addGauge(text, "republish_tags", "Tags of the last run by outcome.");
  for (const OutcomeName& name : kOutcomeNames) {
    text.append("republish_tags{outcome=\"").append(name.label).append("\"} ");
    text.append(std::to_string(end->tags[static_cast<size_t>(name.outcome)])).append("\n");
  }
  addGauge(text, "republish_images_built", "Images of the last run with a tag built.",
           std::to_string(end->imagesBuilt));
  return text;
}

std::optional<std::string> lastSuccessIn(std::string_view previousText) {
  for (size_t start = 0; start < previousText.size();) {
    size_t newline = previousText.find('\n', start);
    if (newline == std::string_view::npos) newline = previousText.size();
    std::string_view line = previousText.substr(start, newline - start);
    start = newline + 1;
    if (!line.starts_with(kLastSuccess) || line.size() == kLastSuccess.size() ||
        line[kLastSuccess.size()] != ' ')
      continue;
    std::string_view value = line.substr(kLastSuccess.size() + 1);
    double number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number))
      return std::nullopt;
    return std::string(value);
  }
  return std::nullopt;
}

Status writeMetricsFile(const std::string& path, std::string_view text) {
  // 0644 whatever the file had: the collector runs as a user of its own.
  Result<FileReplacement> replacement = FileReplacement::start(path, 0644);
  if (!replacement) return replacement.error();
  if (Status appended = replacement.value().append(text); !appended) return appended;
  return replacement.value().commit();
}

RunMetricsFile::RunMetricsFile(std::optional<std::string> path, ClockReading start, KeptFiles kept)
    : path_(std::move(path)), start_(start), kept_(std::move(kept)) {
  metrics_.start = start.wall;
}

void RunMetricsFile::checkPath(BuildLog& logFile) {
  if (!path_ || checked_) return;
  checked_ = true;
  if (std::optional<std::string> refusal = outputFileRefusal(*path_, kept_)) {
    refused_ = true;
    fail(logFile, *refusal);
  }
}

void RunMetricsFile::writeStart(BuildLog& logFile) {
  write(logFile);
}

void RunMetricsFile::writeEnd(BuildLog& logFile, int exitStatus, const RunAccount* account,
                              int64_t imagesBuilt) {
  if (!path_) return;
  ClockReading now = readClock();
  RunEnd& end = metrics_.end.emplace();
  end.end = now.wall;
  end.durationNanoseconds =
      elapsedNanoseconds(now.monotonicNanoseconds, start_.monotonicNanoseconds);
  // A start file that could not be written has already failed the run.
  end.exitStatus = exitStatus == kExitSuccess && failed_ ? kExitFailure : exitStatus;
  if (account)
    for (size_t outcome = 0; outcome < kTagOutcomeCount; ++outcome)
      end.tags[outcome] = account->count(static_cast<TagOutcome>(outcome));
  end.imagesBuilt = imagesBuilt;
  write(logFile);
}

void RunMetricsFile::fail(BuildLog& logFile, const std::string& reason) {
  failed_ = true;
  logErrorInfo(logFile, readClock().wall, "Error writing metrics: " + reason);
}

void RunMetricsFile::write(BuildLog& logFile) {
  checkPath(logFile);
  if (!path_ || refused_) return;
  if (!lastSuccessRead_) {
    lastSuccessRead_ = true;
    // Not blocking on a FIFO, and only a regular file: anything else holds no last success.
    Fd previous(::open(path_->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status;
    if (previous.valid() && ::fstat(previous.get(), &status) == 0 && S_ISREG(status.st_mode)) {
      Result<std::string> text = readToEnd(previous.get(), *path_, kMaxPreviousBytes);
      if (text && text.value().size() <= kMaxPreviousBytes)
        metrics_.lastSuccess = lastSuccessIn(text.value());
    }
  }
  if (Status written = writeMetricsFile(*path_, metricsText(metrics_)); !written)
    fail(logFile, written.error().text);
}

}  // namespace republish
