// Tests' own TZif writer: small zone files built byte by byte, valid or deliberately broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace republish::tzif_test {

// What one data block holds. Fields are raw file values, unchecked, so that broken files can
// be described as easily as good ones.
struct Block {
  struct Type {
    int32_t utcOffset = 0;          // seconds east of UTC
    uint8_t isDst = 0;              // 0 or 1
    uint8_t abbreviationIndex = 0;  // into `abbreviations`
  };
  std::vector<std::pair<int64_t, uint8_t>> transitions;  // time, local time type index
  std::vector<Type> types;
  std::string abbreviations;                             // NUL-terminated names in a row
  std::vector<std::pair<int64_t, int32_t>> leapSeconds;  // occurrence, correction
  bool indicators = false;  // standard/wall and UT/local indicators for every type
};

// A zone that keeps one offset at every instant.
Block fixedOffset(int32_t utcOffset);

// The version 1 block of a slim version 2+ file: one type, offset 0, no transitions.
Block slimVersion1Block();

// A version 1 file: header and data block with 32-bit times.
std::string version1File(const Block& block);

// A version 2 or later file ('2', '3'): `version1` with 32-bit times, the header again, `block`
// with 64-bit times, and `footer` between line feeds.
std::string tzifFile(char version, const Block& block, std::string_view footer,
                     const Block& version1 = slimVersion1Block());

// Offsets of the six 32-bit counts in a header, for tests that break them.
enum HeaderField : size_t {
  kIsutcnt = 20,
  kIsstdcnt = 24,
  kLeapcnt = 28,
  kTimecnt = 32,
  kTypecnt = 36,
  kCharcnt = 40,
};
constexpr size_t kHeaderSize = 44;
// Where the second header starts in a file written with slimVersion1Block().
constexpr size_t kSlimSecondHeader = kHeaderSize + 6 + 1;

// `bytes` with the big-endian 32-bit count at `offset` replaced by `value`.
std::string withCount(std::string bytes, size_t offset, uint32_t value);

// Writes `bytes` to `directory`/`name` (creating the directories on the way) and returns the
// file's path.
std::string writeFile(const std::string& directory, const std::string& name,
                      std::string_view bytes);

}  // namespace republish::tzif_test
