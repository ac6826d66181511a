#include "build_log/build_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "build_log/duration.h"
#include "build_log/timestamp.h"
#include "platform/broken_pipe_guard.h"
#include "platform/open_for_writing.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

const TimeZone BuildLog::kUtc;

std::string logFileName(WallTime startTime, const TimeZone& zone) {
  return "build_" + dateDigits(startTime, zone) + ".log";
}

namespace {

// Whether the regular file `name` ends without a line feed: a record cut short by an earlier run.
// The log is open for appending only, so its last byte is read through a descriptor of its own
// (non-blocking, should the name lead to a pipe after all). A log that cannot be read is taken
// as ending whole.
//
// Another run appending to the same log may be in the middle of a write, whose bytes become
// visible page by page. So a last byte other than a line feed counts only once the file has
// stayed that size for a while (a tenth of a second, which only a log really cut short pays);
// a log that keeps growing without ever showing a line feed is given up on and taken as whole.
bool endsCutShort(const std::string& name) {
  constexpr int kQuietChecks = 50, kMostChecks = 1000;
  constexpr struct timespec kPause = {0, 2'000'000};
  Fd file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return false;
  off_t size = 0;
  for (int checks = 0, quiet = 0; checks < kMostChecks; ++checks) {
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
      return false;
    if (info.st_size == size) {
      if (++quiet == kQuietChecks) return true;
    } else {
      // Bytes below the size are final: writers make them visible before extending the size.
      size = info.st_size;
      quiet = 0;
      char last;
      if (::pread(file.get(), &last, 1, size - 1) != 1 || last == '\n') return false;
    }
    ::nanosleep(&kPause, nullptr);
  }
  return false;
}

}  // namespace

Result<BuildLog> BuildLog::open(WallTime startTime, const TimeZone& zone) {
  std::string name = logFileName(startTime, zone);
  Result<Fd> opened = openForWriting(name, O_APPEND | O_CREAT, 0644);
  if (!opened) return opened.error();
  BuildLog log(std::move(opened).value(), zone);
  log.cutShort_ = endsCutShort(name);
  return log;
}

void BuildLog::write(std::string_view record) {
  if (!fd_.valid()) return;
  // After a record cut short (a full disk, a file-size limit) the file ends in a fragment; the
  // next record starts with a line feed, in the same write, so that it stands on a line of its
  // own instead of being glued to the fragment.
  std::string mended;
  std::string_view toFile = record;
  if (cutShort_) {
    mended.reserve(record.size() + 1);
    mended.append("\n").append(record);
    toFile = mended;
  }
  size_t written = 0;
  (void)writeAll(fd_.get(), toFile, &written);
  // A write that wrote nothing leaves the file as it was. Records end in a line feed, so a
  // complete one clears the mark.
  if (written > 0) cutShort_ = toFile[written - 1] != '\n';
  if (echo_ >= 0) {
    BrokenPipeGuard guard;
    (void)writeAll(echo_, record);
  }
}

void BuildLog::writeError(std::string_view record, std::string_view message) {
  write(record);
  if (errorEcho_ >= 0 && errorEcho_ != echo_) {
    BrokenPipeGuard guard;
    (void)writeAll(errorEcho_, record);
  }
  if (keepErrorMessages_) errorMessages_.emplace_back(message);
}

void BuildLog::writeNotice(std::string_view record) {
  write(record);
  if (errorEcho_ >= 0 && errorEcho_ != echo_) {
    BrokenPipeGuard guard;
    (void)writeAll(errorEcho_, record);
  }
}

void logStartTime(BuildLog& logFile, WallTime startTime) {
  logFile.write("Process started at: " + timestampText(startTime, logFile.zone()) + "\n");
}

void logBuildInfo(BuildLog& logFile, WallTime startTime, std::string_view imageName,
                  std::string_view tag, std::string_view platforms, std::string_view target,
                  int64_t durationNanoseconds) {
  std::string record = timestampText(startTime, logFile.zone());
  record.append(" | Image: ").append(imageName);
  record.append(" | Tag: ").append(tag);
  record.append(" | Platforms: ").append(platforms);
  record.append(" | Pushed to: ").append(target).append("/").append(imageName);
  record.append(":").append(tag);
  record.append(" | Duration: ").append(durationText(durationNanoseconds)).append("\n");
  logFile.write(record);
}

void logErrorInfo(BuildLog& logFile, WallTime startTime, std::string_view errorMessage) {
  std::string record = timestampText(startTime, logFile.zone());
  record.append(" | ").append(errorMessage).append("\n");
  logFile.writeError(record, errorMessage);
}

void logRetryInfo(BuildLog& logFile, WallTime now, std::string_view imageName, std::string_view tag,
                  std::string_view platforms, int64_t delayNanoseconds, std::string_view reason) {
  std::string record = timestampText(now, logFile.zone());
  record.append(" | Retrying image ").append(imageName).append(":").append(tag);
  record.append(" for platforms ").append(platforms);
  record.append(" in ").append(durationText(delayNanoseconds));
  record.append(": ").append(reason).append("\n");
  logFile.write(record);
}

void logSkipInfo(BuildLog& logFile, WallTime now, std::string_view imageName, std::string_view tag,
                 std::string_view platforms, std::string_view reference, std::string_view source,
                 std::string_view sourceDigest) {
  std::string record = timestampText(now, logFile.zone());
  record.append(" | Skipped image ").append(imageName).append(":").append(tag);
  record.append(" for platforms ").append(platforms).append(": ").append(reference);
  record.append(" is up to date with ").append(source).append(":").append(tag);
  record.append("@").append(sourceDigest).append("\n");
  logFile.write(record);
}

void logDeferInfo(BuildLog& logFile, WallTime now, std::string_view imageName,
                  std::string_view tag, std::string_view platforms, std::string_view registry) {
  std::string record = timestampText(now, logFile.zone());
  record.append(" | Deferred image ").append(imageName).append(":").append(tag);
  record.append(" for platforms ").append(platforms);
  record.append(": pull rate limit reached at ").append(registry).append("\n");
  logFile.writeNotice(record);
}

void logCompletion(BuildLog& logFile, int64_t elapsedNanoseconds, int64_t totalImages,
                   int64_t totalTags) {
  WallTime now = readClock().wall;
  // One write for the four lines, so that another run appending to the same log cannot land
  // between them and leave totals that no longer belong to their run.
  std::string summary = "Build completed at: " + timestampText(now, logFile.zone()) + "\n";
  summary.append("Total images built: ").append(std::to_string(totalImages)).append("\n");
  summary.append("Total tags processed: ").append(std::to_string(totalTags)).append("\n");
  summary.append("Total execution time: ").append(durationText(elapsedNanoseconds)).append("\n");
  logFile.write(summary);
}

}  // namespace republish
