// Arbitrary bytes as a zone file: the reader must reject them or accept them whole, and an
// accepted zone must give a plausible offset and a well-formed timestamp for any instant. The
// same bytes are also tried as a footer rule on their own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build_log/posix_tz_rule.h"
#include "build_log/time_zone.h"
#include "build_log/timestamp.h"
#include "build_log/tzif_reader.h"

namespace {

using republish::PosixTzRule;
using republish::TimeZone;
using republish::TzifData;
using republish::WallTime;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Instants whose local time, at any plausible offset, lies in the years 0000 to 9999, where
// a timestamp has its fixed length.
constexpr int64_t kFourDigitYearsFrom = -62167219200 + 2 * 86400;
constexpr int64_t kFourDigitYearsTo = 253402300799 - 2 * 86400;

void addAround(std::vector<int64_t>& instants, int64_t t) {
  instants.push_back(t);
  if (t > kMin) instants.push_back(t - 1);
  if (t < kMax) instants.push_back(t + 1);
}

std::vector<int64_t> instantsFor(const TzifData& data) {
  std::vector<int64_t> instants = {kMin,       kMin + 1,   -62135596800, -1,       0,   1,
                                   1736935387, 1752573787, 253402300799, kMax - 1, kMax};
  const std::vector<int64_t>& times = data.transitionTimes;
  for (size_t i = 0; i < times.size() && i < 8; ++i) addAround(instants, times[i]);
  for (size_t i = times.size() > 8 ? times.size() - 8 : 8; i < times.size(); ++i) {
    addAround(instants, times[i]);
  }
  return instants;
}

void checkZone(const TzifData& data) {
  TimeZone zone(data);
  for (int64_t t : instantsFor(data)) {
    int32_t offset = zone.offsetAt(t);
    if (offset < -89999 || offset > 93599) std::abort();
    std::string text = republish::timestampText(WallTime{t, 999'999'999}, zone);
    if (t >= kFourDigitYearsFrom && t <= kFourDigitYearsTo &&
        text.size() != (offset == 0 ? 20u : 25u)) {
      std::abort();
    }
    (void)republish::dateDigits(WallTime{t, 0}, zone);
  }
}

void checkRule(const PosixTzRule& rule) {
  for (int64_t t : {kMin, kMin + 1, int64_t{-1}, int64_t{0}, int64_t{1736935387},
                    int64_t{1752573787}, kMax - 1, kMax}) {
    int32_t offset = rule.offsetAt(t);
    if (offset != rule.standardOffset() && offset != rule.daylightOffset()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  republish::Result<TzifData> data = republish::parseTzif(input);
  if (data.ok()) checkZone(data.value());
  std::optional<PosixTzRule> rule = PosixTzRule::parse(input);
  if (rule) checkRule(*rule);
  return 0;
}
