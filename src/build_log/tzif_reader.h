// Decoding TZif zone files (versions 1 to 3, and 4, whose layout is the same): transitions,
// local time types and the footer rule. Leap-second records are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "build_log/posix_tz_rule.h"
#include "platform/result.h"

namespace republish {

struct LocalTimeType {
  int32_t utcOffset = 0;  // seconds east of UTC, exactly as in the file
  bool isDst = false;
};

// What a zone file says about local time.
struct TzifData {
  // Instants at which local time changes, strictly ascending, with the index into `types` of
  // the local time type that starts at each.
  std::vector<int64_t> transitionTimes;
  std::vector<uint8_t> transitionTypes;
  // At least one; type 0 also applies before the first transition.
  std::vector<LocalTimeType> types;
  // Local time after the last transition (for every instant when there is none); absent in
  // version 1 files and when the footer is empty.
  std::optional<PosixTzRule> footer;
};

// Decodes a whole zone file. Anything that is not a well-formed TZif file is an Error naming
// the first fault found. Every count is checked against the bytes present before anything is
// allocated, so the memory used stays proportional to the size of `bytes`.
Result<TzifData> parseTzif(std::string_view bytes);

}  // namespace republish
