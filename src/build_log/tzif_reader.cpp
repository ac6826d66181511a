#include "build_log/tzif_reader.h"

namespace republish {

namespace {

// Byte helpers: every number in a TZif file is big-endian, signed ones in two's complement.

uint32_t decodeUint32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | u[3];
}

int32_t decodeInt32(const char* p) {
  return static_cast<int32_t>(decodeUint32(p));
}

int64_t decodeInt64(const char* p) {
  uint64_t high = decodeUint32(p);
  return static_cast<int64_t>((high << 32) | decodeUint32(p + 4));
}

constexpr std::string_view kMagic = "TZif";
constexpr size_t kHeaderSize = 44;
constexpr size_t kLocalTimeTypeSize = 6;    // utoff (4), isdst (1), desigidx (1)
constexpr size_t kMaxLocalTimeTypes = 256;  // transitions name them with one byte

// Offsets further from UTC than these (-24:59:59 and +25:59:59) are not plausible, and would
// not fit the two-digit hours of a timestamp.
constexpr int32_t kMinUtcOffset = -89999;
constexpr int32_t kMaxUtcOffset = 93599;

// The fixed-size header before each data block.
struct Header {
  char version = 0;       // '\0' for version 1, else '2', '3' or '4'
  uint32_t isutcnt = 0;   // UT/local indicators: none, or one per local time type
  uint32_t isstdcnt = 0;  // standard/wall indicators: none, or one per local time type
  uint32_t leapcnt = 0;   // leap-second records (occurrence time and correction)
  uint32_t timecnt = 0;   // transition times, and as many local time type indices
  uint32_t typecnt = 0;   // local time types: at least one, at most 256
  uint32_t charcnt = 0;   // bytes of NUL-terminated time zone abbreviations

  // Bytes of the data block that follows, for times of `timeSize` bytes. Counts are 32-bit,
  // so the sum cannot overflow 64 bits.
  uint64_t dataSize(uint64_t timeSize) const {
    return uint64_t{timecnt} * (timeSize + 1) + uint64_t{typecnt} * kLocalTimeTypeSize + charcnt +
           uint64_t{leapcnt} * (timeSize + 4) + isstdcnt + isutcnt;
  }
};

// The header at the start of `bytes`, which must hold at least kHeaderSize bytes.
Header decodeHeader(std::string_view bytes) {
  Header header;
  const char* p = bytes.data();
  header.version = p[4];
  // p[5..19] are reserved.
  header.isutcnt = decodeUint32(p + 20);
  header.isstdcnt = decodeUint32(p + 24);
  header.leapcnt = decodeUint32(p + 28);
  header.timecnt = decodeUint32(p + 32);
  header.typecnt = decodeUint32(p + 36);
  header.charcnt = decodeUint32(p + 40);
  return header;
}

// Splits off a header from the front of `rest`; `badMagic` is the error when it does not
// begin with the magic "TZif".
Result<Header> takeHeader(std::string_view& rest, const char* badMagic) {
  if (rest.substr(0, kMagic.size()) != kMagic) return Error{badMagic};
  if (rest.size() < kHeaderSize) return Error{"truncated header"};
  Header header = decodeHeader(rest);
  rest.remove_prefix(kHeaderSize);
  return header;
}

// Decodes the data block described by `header` from the front of `rest`, with times of
// `timeSize` bytes, and splits it off.
Result<TzifData> takeDataBlock(const Header& header, size_t timeSize, std::string_view& rest) {
  if (header.typecnt == 0) return Error{"no local time types"};
  if (header.typecnt > kMaxLocalTimeTypes) return Error{"too many local time types"};
  if (header.isutcnt != 0 && header.isutcnt != header.typecnt) {
    return Error{"UT/local indicator count does not match the local time types"};
  }
  if (header.isstdcnt != 0 && header.isstdcnt != header.typecnt) {
    return Error{"standard/wall indicator count does not match the local time types"};
  }
  // The check that bounds every allocation below by the input's own size.
  if (header.dataSize(timeSize) > rest.size()) return Error{"truncated data block"};

  const char* p = rest.data();
  TzifData data;
  data.transitionTimes.reserve(header.timecnt);
  for (uint32_t i = 0; i < header.timecnt; ++i, p += timeSize) {
    int64_t time = timeSize == 8 ? decodeInt64(p) : decodeInt32(p);
    if (!data.transitionTimes.empty() && time <= data.transitionTimes.back()) {
      return Error{"transition times not in ascending order"};
    }
    data.transitionTimes.push_back(time);
  }
  data.transitionTypes.reserve(header.timecnt);
  for (uint32_t i = 0; i < header.timecnt; ++i, ++p) {
    auto index = static_cast<uint8_t>(*p);
    if (index >= header.typecnt) return Error{"local time type index out of range"};
    data.transitionTypes.push_back(index);
  }
  data.types.reserve(header.typecnt);
  for (uint32_t i = 0; i < header.typecnt; ++i, p += kLocalTimeTypeSize) {
    LocalTimeType type;
    type.utcOffset = decodeInt32(p);
    auto isDst = static_cast<uint8_t>(p[4]);
    auto abbreviationIndex = static_cast<uint8_t>(p[5]);
    if (type.utcOffset < kMinUtcOffset || type.utcOffset > kMaxUtcOffset) {
      return Error{"UTC offset out of range"};
    }
    if (isDst > 1) return Error{"daylight saving flag is neither 0 nor 1"};
    if (abbreviationIndex >= header.charcnt) return Error{"abbreviation index out of range"};
    type.isDst = isDst == 1;
    data.types.push_back(type);
  }
  // Abbreviations, leap-second records and the indicators are not needed for offsets.
  rest.remove_prefix(header.dataSize(timeSize));
  return data;
}

// The footer of a version 2+ file: the rule for after the last transition between two line
// feeds, with nothing after it.
Result<std::optional<PosixTzRule>> takeFooter(std::string_view& rest) {
  if (rest.empty() || rest.front() != '\n') return Error{"missing footer"};
  size_t end = rest.find('\n', 1);
  if (end == std::string_view::npos) return Error{"unterminated footer"};
  std::string_view text = rest.substr(1, end - 1);
  rest.remove_prefix(end + 1);
  if (text.empty()) return std::optional<PosixTzRule>();
  std::optional<PosixTzRule> rule = PosixTzRule::parse(text);
  if (!rule) return Error{"footer is not a valid rule"};
  return rule;
}

}  // namespace

Result<TzifData> parseTzif(std::string_view bytes) {
  std::string_view rest = bytes;
  Result<Header> header = takeHeader(rest, "not a TZif file");
  if (!header) return header.error();
  char version = header.value().version;
  if (version != '\0' && version != '2' && version != '3' && version != '4') {
    return Error{"unsupported version"};
  }

  if (version == '\0') {
    Result<TzifData> data = takeDataBlock(header.value(), 4, rest);
    if (!data) return data;
    if (!rest.empty()) return Error{"unexpected bytes after the data block"};
    return data;
  }

  // Version 2 and later repeat everything with 64-bit times after the version 1 block, which
  // is only skipped (it may even be empty of transitions, as slim files have it).
  if (header.value().dataSize(4) > rest.size()) return Error{"truncated version 1 data block"};
  rest.remove_prefix(header.value().dataSize(4));
  Result<Header> header64 = takeHeader(rest, "no second header after the version 1 data");
  if (!header64) return header64.error();
  Result<TzifData> data = takeDataBlock(header64.value(), 8, rest);
  if (!data) return data;
  Result<std::optional<PosixTzRule>> footer = takeFooter(rest);
  if (!footer) return footer.error();
  if (!rest.empty()) return Error{"unexpected bytes after the footer"};
  data.value().footer = footer.value();
  return data;
}

}  // namespace republish
