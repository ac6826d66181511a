// The dated build log: one file per local day, appended to by every run, holding a start
// line, a record per build and per failure, and a four-line summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_log/time_zone.h"
#include "platform/clock.h"
#include "platform/fd.h"
#include "platform/result.h"

namespace republish {

// "build_<YYYYMMDD>.log", from the local date of `startTime`.
std::string logFileName(WallTime startTime, const TimeZone& zone);

class BuildLog {
 public:
  // No file open: every record written to it is dropped.
  BuildLog() = default;

  // A log on an already open descriptor; timestamps are written in `zone`.
  BuildLog(Fd fd, const TimeZone& zone) : fd_(std::move(fd)), zone_(&zone) {}

  // Opens the day's log for appending, creating it (0644) when missing; never truncates. When
  // the file ends without a line feed, the first record written starts with one.
  static Result<BuildLog> open(WallTime startTime, const TimeZone& zone);

  // Hands `record` to the file in one write request (continued after a partial write). The
  // record reaches the file now or never: a failure is ignored and nothing is kept for later.
  // After a record was cut short, the next one starts with a line feed.
  void write(std::string_view record);

  // From now on every record goes to `fd` too (the tool's standard error, for -v), in one write of
  // the same bytes right after the file's, so that a run by hand or a cron mail shows what the
  // log says as it happens. It goes there also when the file refused it (a full disk), and without
  // the line feed that mends a record cut short in the file. Failures there are ignored, and a
  // reader that went away does not end the run.
  void echoTo(int fd) { echo_ = fd; }

  // From now on each error record goes to `fd` too, as echoTo() sends every record, unless
  // echoTo() already sends it there: a run by hand that fails then says why where it was started.
  void echoErrorsTo(int fd) { errorEcho_ = fd; }

  // From now on the message of each error record (its text without the timestamp) is kept, in the
  // order written, for an account of the run.
  void keepErrorMessages() { keepErrorMessages_ = true; }
  const std::vector<std::string>& errorMessages() const { return errorMessages_; }

  // An error record, `record` as written, with `message` its text: written as write() writes any
  // record, then echoed and kept as the two calls above ask.
  void writeError(std::string_view record, std::string_view message);

  // A record that is no error but says why the run did not do all it was asked to (a tag put off
  // to a later run): written and echoed as an error record is, so that a run by hand that ends
  // without doing everything says why, and not kept among the error messages.
  void writeNotice(std::string_view record);

  const TimeZone& zone() const { return *zone_; }
  int fd() const { return fd_.get(); }

  // Closing errors are ignored: every record has already been written or dropped.
  void close() { fd_.reset(); }

 private:
  Fd fd_;
  const TimeZone* zone_ = &kUtc;
  bool cutShort_ = false;  // the file ends in part of a record, without its line feed
  int echo_ = -1;          // where records go besides the file; -1 for nowhere
  int errorEcho_ = -1;     // where error records go besides the file; -1 for nowhere
  bool keepErrorMessages_ = false;
  std::vector<std::string> errorMessages_;
  static const TimeZone kUtc;
};

// "Process started at: <timestamp>"
void logStartTime(BuildLog& logFile, WallTime startTime);

// A successful build, stamped with the time it started.
void logBuildInfo(BuildLog& logFile, WallTime startTime, std::string_view imageName,
                  std::string_view tag, std::string_view platforms, std::string_view target,
                  int64_t durationNanoseconds);

// "<timestamp> | <message>"; the message goes in unchanged, line feeds included.
void logErrorInfo(BuildLog& logFile, WallTime startTime, std::string_view errorMessage);

// A failed attempt that will be tried again after `delayNanoseconds`: "<timestamp> | Retrying
// image <name>:<tag> for platforms <platforms> in <delay>: <reason>". Not an error record.
void logRetryInfo(BuildLog& logFile, WallTime now, std::string_view imageName, std::string_view tag,
                  std::string_view platforms, int64_t delayNanoseconds, std::string_view reason);

// A tag left as it is because its target already holds what its source holds now: "<timestamp> |
// Skipped image <name>:<tag> for platforms <platforms>: <reference> is up to date with
// <source>:<tag>@<digest>". Not an error record.
void logSkipInfo(BuildLog& logFile, WallTime now, std::string_view imageName, std::string_view tag,
                 std::string_view platforms, std::string_view reference, std::string_view source,
                 std::string_view sourceDigest);

// A tag put off to a later run, not tried (again) in this one because the registry its source is
// on refused a pull for its quota: "<timestamp> | Deferred image <name>:<tag> for platforms
// <platforms>: pull rate limit reached at <registry>". Not an error record, but echoed as one.
void logDeferInfo(BuildLog& logFile, WallTime now, std::string_view imageName,
                  std::string_view tag, std::string_view platforms, std::string_view registry);

// The four summary lines in one write; the first carries the clock read now.
void logCompletion(BuildLog& logFile, int64_t elapsedNanoseconds, int64_t totalImages,
                   int64_t totalTags);

}  // namespace republish
