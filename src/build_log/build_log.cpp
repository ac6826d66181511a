#include "build_log/build_log.h"

#include <fcntl.h>
#include <cerrno>

#include "build_log/duration.h"
#include "build_log/timestamp.h"
#include "platform/reason_text.h"
#include "platform/write_all.h"

namespace republish {

const TimeZone BuildLog::kUtc;

std::string logFileName(WallTime startTime, const TimeZone& zone) {
  return "build_" + dateDigits(startTime, zone) + ".log";
}

Result<BuildLog> BuildLog::open(WallTime startTime, const TimeZone& zone) {
  std::string name = logFileName(startTime, zone);
  Fd fd(::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.valid()) return Error{fileErrorText("open", name, errno)};
  return BuildLog(std::move(fd), zone);
}

void BuildLog::write(std::string_view record) {
  if (fd_.valid()) (void)writeAll(fd_.get(), record);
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
  logFile.write(record);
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

void logCompletion(BuildLog& logFile, int64_t elapsedNanoseconds, int64_t totalImages,
                   int64_t totalTags) {
  WallTime now = readClock().wall;
  logFile.write("Build completed at: " + timestampText(now, logFile.zone()) + "\n");
  logFile.write("Total images built: " + std::to_string(totalImages) + "\n");
  logFile.write("Total tags processed: " + std::to_string(totalTags) + "\n");
  logFile.write("Total execution time: " + durationText(elapsedNanoseconds) + "\n");
}

}  // namespace republish
