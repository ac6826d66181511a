/*
 * Turns a decoded TZif zone file into a lookup of UTC offsets by instant, and picks that file from
 * the value of TZ. readZoneFile opens and checks the file, reads at most kMaxZoneFileBytes and
 * hands the bytes to parseTzif; the TimeZone constructor then resolves each transition's type
 * index to its offset once. offsetAt chooses between the initial offset, the transition table and
 * the footer rule. loadZone tries the candidate paths in order and falls back to a
 * default-constructed UTC zone, and localZone does that once per run.
 */
#include "build_log/time_zone.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/fd.h"
#include "platform/read_file.h"
#include "platform/reason_text.h"

namespace republish {

TimeZone::TimeZone(const TzifData& data)
    : transitionTimes_(data.transitionTimes),
      initialOffset_(data.types.empty() ? 0 : data.types.front().utcOffset),
      footer_(data.footer) {
  // Offsets are copied out so lookups never touch the types table; each index is taken as in
  // range, as parseTzif is relied on to ensure.
  transitionOffsets_.reserve(data.transitionTypes.size());
  for (uint8_t type : data.transitionTypes) {
    transitionOffsets_.push_back(data.types[type].utcOffset);
  }
}

int32_t TimeZone::offsetAt(int64_t unixSeconds) const {
  if (transitionTimes_.empty()) return footer_ ? footer_->offsetAt(unixSeconds) : initialOffset_;
  if (unixSeconds < transitionTimes_.front()) return initialOffset_;
  // Strictly after the last transition: at that exact instant the table still answers.
  if (unixSeconds > transitionTimes_.back() && footer_) return footer_->offsetAt(unixSeconds);
  // upper_bound finds the first transition later than the instant, and the one before it is the
  // last at or before. With transitions {100, 200}, instant 150 gives index 1 - 1 = 0, and instant
  // 200 gives 2 - 1 = 1. The index is never negative, because instants before the front returned
  // earlier.
  auto after = std::upper_bound(transitionTimes_.begin(), transitionTimes_.end(), unixSeconds);
  return transitionOffsets_[static_cast<size_t>(after - transitionTimes_.begin() - 1)];
}

Result<TimeZone> readZoneFile(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO named by TZ would wait for a writer forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return Error{fileErrorText("open", path, errno)};
  struct stat status;
  if (fstat(fd.get(), &status) != 0) return Error{fileErrorText("stat", path, errno)};
  if (!S_ISREG(status.st_mode)) return Error{path + ": not a regular file"};
  // Checked before reading, so an oversized file costs no read at all.
  if (status.st_size > static_cast<off_t>(kMaxZoneFileBytes)) {
    return Error{path + ": too large for a zone file"};
  }

  // The file may have grown since fstat: reads stop one byte past the limit.
  Result<std::string> read = readToEnd(fd.get(), path, kMaxZoneFileBytes);
  if (!read) return read.error();
  const std::string& bytes = read.value();
  // A read of kMaxZoneFileBytes + 1 bytes means the file grew past the limit after fstat.
  if (bytes.size() > kMaxZoneFileBytes) return Error{path + ": too large for a zone file"};

  Result<TzifData> data = parseTzif(bytes);
  if (!data) return Error{path + ": " + data.error().text};
  return TimeZone(data.value());
}

namespace {

constexpr std::array<std::string_view, 4> kSystemZoneDirectories = {
    "/usr/share/zoneinfo",
    "/usr/share/lib/zoneinfo",
    "/usr/lib/locale/TZ",
    "/etc/zoneinfo",
};

TimeZone zoneOrUtc(const std::string& path) {
  Result<TimeZone> zone = readZoneFile(path);
  // The error is dropped: a file that cannot be loaded is UTC.
  return zone ? std::move(zone).value() : TimeZone();
}

}  // namespace

const ZoneFileLocations kSystemZoneFiles = {"/etc/localtime", kSystemZoneDirectories};

TimeZone loadZone(const char* tzValue, const ZoneFileLocations& locations) {
  if (tzValue == nullptr) return zoneOrUtc(std::string(locations.defaultFile));
  std::string_view name = tzValue;
  // Only one colon is removed, so "::Both" is looked up as ":Both".
  if (name.starts_with(':')) name.remove_prefix(1);
  if (name.empty() || name == "UTC") return TimeZone();
  if (name.starts_with('/')) return zoneOrUtc(std::string(name));
  for (std::string_view directory : locations.directories) {
    std::string path = std::string(directory) + "/" + std::string(name);
    Result<TimeZone> zone = readZoneFile(path);
    // An unreadable, non-regular or non-TZif file is passed over, and the next directory is tried.
    if (zone) return std::move(zone).value();
  }
  return TimeZone();
}

const TimeZone& localZone() {
  // TZ is read on the first call only; later changes to the environment have no effect on the zone
  // returned.
  static const TimeZone zone = loadZone(std::getenv("TZ"), kSystemZoneFiles);
  return zone;
}

}  // namespace republish
