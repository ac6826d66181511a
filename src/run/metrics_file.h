// The metrics file of --metrics: gauges in the text format a node exporter's text-file collector
// reads, so that an unattended run is watched through alerts rather than by reading its log. The
// file is written when the builds start and again when the run ends, each time whole through a
// temporary file and a rename, since the collector may read it at any moment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "build_log/build_log.h"
#include "platform/clock.h"
#include "platform/result.h"
#include "run/kept_files.h"
#include "run/run_account.h"
#include "run/tag_account.h"

namespace republish {

// What a run has to say once it is over.
struct RunEnd {
  WallTime end;
  int64_t durationNanoseconds = 0;
  int exitStatus = 0;
  std::array<int64_t, kTagOutcomeCount> tags{};  // by TagOutcome
  int64_t imagesBuilt = 0;
};

// What the file says of a run: its start, the last success carried over from the previous file
// (its value as written there), and, once the run is over, its end.
struct RunMetrics {
  WallTime start;
  std::optional<std::string> lastSuccess;
  std::optional<RunEnd> end;
};

// The file's text: each gauge with its HELP and TYPE lines. Without an end, the start, the run in
// progress and the carried last success only; with one, every gauge, the last success being the
// end when the exit status is 0.
std::string metricsText(const RunMetrics& metrics);

// The value of republish_last_success_timestamp_seconds in `previousText`, a file written
// before, or nothing when it holds no such line or its value is not a number.
std::optional<std::string> lastSuccessIn(std::string_view previousText);

// Writes `text` to `path` as a FileReplacement, through a temporary whose name does not end in
// ".prom" so that the collector never reads it half-written, with mode 0644 before the umask (the
// collector runs as a user of its own); a symbolic link at `path` is followed, so that the file it
// names is replaced. "write <path>: <reason>" on failure, "<path>: not a regular file" for anything
// else at the path.
Status writeMetricsFile(const std::string& path, std::string_view text);

// The metrics file of one run, as the run writes it: an error record,
// "Error writing metrics: <reason>", for a path it may not write or a write that fails. Without a
// path every call does nothing.
class RunMetricsFile {
 public:
  // `start`: when the run started; `kept`: the files the path may not name.
  RunMetricsFile(std::optional<std::string> path, ClockReading start, KeptFiles kept);

  // Refuses, with its error record, a path that names one of the kept files: nothing is written
  // there then. The first write checks it when the run has not.
  void checkPath(BuildLog& logFile);
  // The file at the start of the builds.
  void writeStart(BuildLog& logFile);
  // The file at the end of the run, which ends with `exitStatus` as far as is known without this
  // file, and whose tags ended as `account` counts (none when it ended before its builds).
  void writeEnd(BuildLog& logFile, int exitStatus, const RunAccount* account = nullptr,
                int64_t imagesBuilt = 0);

  // Whether an error record was written for the file: the run then fails.
  bool failed() const { return failed_; }

 private:
  void write(BuildLog& logFile);
  void fail(BuildLog& logFile, const std::string& reason);

  std::optional<std::string> path_;
  ClockReading start_;
  KeptFiles kept_;
  RunMetrics metrics_;
  bool checked_ = false;
  bool refused_ = false;
  bool failed_ = false;
  bool lastSuccessRead_ = false;
};

}  // namespace republish
