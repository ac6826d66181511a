// The local time zone: offsets from UTC by instant, read from a TZif zone file, and the choice
// of that file from the TZ environment variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_log/posix_tz_rule.h"
#include "build_log/tzif_reader.h"
#include "platform/result.h"

namespace republish {

class TimeZone {
 public:
  // UTC: offset zero at every instant.
  TimeZone() = default;

  // The zone a zone file describes, as parseTzif decoded it (type indices in range).
  explicit TimeZone(const TzifData& data);

  // Seconds east of UTC in force at `unixSeconds`: the local time type of the last transition
  // at or before it (type 0 before the first), the footer rule after the last transition, and
  // the footer rule everywhere in a file without transitions.
  int32_t offsetAt(int64_t unixSeconds) const;

 private:
  std::vector<int64_t> transitionTimes_;    // strictly ascending
  std::vector<int32_t> transitionOffsets_;  // the offset that starts at each transition
  int32_t initialOffset_ = 0;               // before the first transition
  std::optional<PosixTzRule> footer_;
};

// Zone files larger than this are refused unread: real ones are a few KiB.
constexpr size_t kMaxZoneFileBytes = 256 * 1024;

// Reads and decodes the zone file at `path`. Only regular files of at most kMaxZoneFileBytes
// are read; anything else, or a file that is not TZif, is an Error.
Result<TimeZone> readZoneFile(const std::string& path);

// Where zone files are looked for.
struct ZoneFileLocations {
  std::string_view defaultFile;                   // when TZ is not set
  std::span<const std::string_view> directories;  // searched in order for a relative name
};

// /etc/localtime and the system's zone directories.
extern const ZoneFileLocations kSystemZoneFiles;

// The zone for the value of TZ (nullptr when it is not set). One leading ":" is ignored;
// empty or "UTC" is UTC without reading any file; a value starting with "/" names the file;
// anything else is a file name relative to each directory in turn, and the first file that
// decodes wins. The value is never read as a rule of its own. When no zone file can be loaded
// the result is UTC, silently.
TimeZone loadZone(const char* tzValue, const ZoneFileLocations& locations);

// The zone named by the TZ environment variable, chosen on first use and kept for the run.
const TimeZone& localZone();

}  // namespace republish
