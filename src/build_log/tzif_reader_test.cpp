/*
 * Feeds parseTzif files built with the tzif_test helpers. Well-formed files of versions 1 to 4
 * have their decoded transitions, offsets, flags and footer compared. Malformed variants of one
 * good file each have their exact error text compared, and every error text the reader can return
 * appears in that table.
 */
#include "build_log/tzif_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "build_log/tzif_test_file.h"

namespace republish {
namespace {

using tzif_test::Block;
using tzif_test::tzifFile;
using tzif_test::version1File;
using tzif_test::withCount;

constexpr char kCetRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Central European time with two transitions, the version 2+ data of most tests here.
Block centralEurope() {
  // Transitions at 100 to type 1 and at 200 back to type 0. Type 1's abbreviation index 4 is where
  // "CEST" starts in the nine abbreviation bytes, so charcnt is 9, the figure used in the
  // footerStart sum.
  Block block;
  block.transitions = {{100, 1}, {200, 0}};
  block.types = {{3600, 0, 0}, {7200, 1, 4}};
  block.abbreviations = std::string("CET\0CEST\0", 9);
  return block;
}

std::vector<int32_t> offsetsOf(const TzifData& data) {
  std::vector<int32_t> offsets;
  for (const LocalTimeType& type : data.types) offsets.push_back(type.utcOffset);
  return offsets;
}

// The times -2^40 and 2^33 fit only in 8-byte fields, and offset 7201 differs from the footer's
// 7200, so matching values prove they came from the 64-bit block. The leap-second records and
// indicators lengthen the block, so the footer is found only if dataSize counts their bytes
// exactly.
TEST(TzifReader, UsesThe64BitDataAndSkipsLeapSecondsAndIndicators) {
  Block block;
  block.transitions = {{-(int64_t{1} << 40), 1}, {-1, 0}, {int64_t{1} << 33, 1}};
  block.types = {{3600, 0, 0}, {7201, 1, 4}};
  block.abbreviations = std::string("CET\0CEST\0", 9);
  block.leapSeconds = {{78796800, 1}, {94694401, 2}};
  block.indicators = true;
  // A version 1 block that says something else entirely, to be skipped.
  Block decoy = tzif_test::fixedOffset(-36000);
  decoy.transitions = {{5, 0}};
  decoy.leapSeconds = {{78796800, 1}};

  for (char version : {'2', '3', '4'}) {
    Result<TzifData> data = parseTzif(tzifFile(version, block, kCetRule, decoy));
    ASSERT_TRUE(data.ok()) << version << ": " << data.error().text;
    EXPECT_EQ(data.value().transitionTimes,
              (std::vector<int64_t>{-(int64_t{1} << 40), -1, int64_t{1} << 33}));
    EXPECT_EQ(data.value().transitionTypes, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(offsetsOf(data.value()), (std::vector<int32_t>{3600, 7201}));
    EXPECT_FALSE(data.value().types[0].isDst);
    EXPECT_TRUE(data.value().types[1].isDst);
    ASSERT_TRUE(data.value().footer.has_value());
    EXPECT_EQ(data.value().footer->standardOffset(), 3600);
    EXPECT_EQ(data.value().footer->daylightOffset(), 7200);
  }
}

// The times -2^31 and 2^31-1 check that 4-byte times are sign-extended, so the first stays
// negative.
TEST(TzifReader, Version1HasSigned32BitTimesAndNoFooter) {
  Block block;
  block.transitions = {{-2147483648LL, 1}, {-1, 0}, {2147483647, 1}};
  block.types = {{-18000, 0, 0}, {-14400, 1, 4}};
  block.abbreviations = std::string("EST\0EDT\0", 8);
  block.leapSeconds = {{78796800, 1}};
  block.indicators = true;
  Result<TzifData> data = parseTzif(version1File(block));
  ASSERT_TRUE(data.ok()) << data.error().text;
  EXPECT_EQ(data.value().transitionTimes, (std::vector<int64_t>{-2147483648LL, -1, 2147483647}));
  EXPECT_EQ(offsetsOf(data.value()), (std::vector<int32_t>{-18000, -14400}));
  EXPECT_FALSE(data.value().footer.has_value());
}

// An empty line between the two line feeds is a valid footer that yields no rule.
TEST(TzifReader, AcceptsAnEmptyFooterAndAnyVersion1BlockItSkips) {
  Result<TzifData> empty = parseTzif(tzifFile('2', centralEurope(), ""));
  ASSERT_TRUE(empty.ok()) << empty.error().text;
  EXPECT_FALSE(empty.value().footer.has_value());

  // A version 1 block without types is no use, but it is skipped unread.
  Result<TzifData> bare = parseTzif(tzifFile('2', centralEurope(), kCetRule, Block{}));
  ASSERT_TRUE(bare.ok()) << bare.error().text;
  EXPECT_EQ(bare.value().transitionTimes, (std::vector<int64_t>{100, 200}));
}

TEST(TzifReader, RejectsMalformedFiles) {
  using namespace tzif_test;
  const std::string good = tzifFile('2', centralEurope(), kCetRule);
  const size_t second = kSlimSecondHeader;
  // The footer's line feed follows the second header, two 8-byte times, two type indices, two
  // 6-byte type records and nine abbreviation bytes. The assertion below checks this sum against
  // the built file.
  const size_t footerStart = second + kHeaderSize + 2 * 8 + 2 + 2 * 6 + 9;
  ASSERT_TRUE(parseTzif(good).ok());
  ASSERT_EQ(good[footerStart], '\n');

  auto withByte = [](std::string bytes, size_t offset, char value) {
    bytes[offset] = value;
    return bytes;
  };
  // Only one field of centralEurope is changed, so the counts still match the data and only that
  // value is wrong. For example, abbreviation index 9 equals charcnt 9, one past the last byte,
  // and 93600 is one second above the largest offset accepted.
  auto withBlock = [](auto change) {
    Block block = centralEurope();
    change(block);
    return tzifFile('2', block, kCetRule);
  };

  // The order of the reader's checks decides each expected text. The magic is compared before the
  // length, so "TZi" is not a TZif file. typecnt is checked before the size, so 0xffffffff types
  // is too many rather than truncated. A version 1 file's errors lack the "version 1" wording that
  // a later version's skipped block gets.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", "not a TZif file"},
      {"too short for the magic", "TZi", "not a TZif file"},
      {"bad magic", withByte(good, 3, 'F'), "not a TZif file"},
      {"version '1' (it is NUL)", withByte(good, 4, '1'), "unsupported version"},
      {"version '5'", withByte(good, 4, '5'), "unsupported version"},
      // Cut short at each layer.
      {"cut in the first header", good.substr(0, 30), "truncated header"},
      {"cut in the version 1 data", good.substr(0, 48), "truncated version 1 data block"},
      {"cut before the second header", good.substr(0, second),
       "no second header after the version 1 data"},
      {"cut in the second header", good.substr(0, second + 10), "truncated header"},
      {"cut in the data", good.substr(0, footerStart - 1), "truncated data block"},
      {"cut before the footer", good.substr(0, footerStart), "missing footer"},
      {"cut in the footer", good.substr(0, good.size() - 1), "unterminated footer"},
      {"a byte after the footer", good + "x", "unexpected bytes after the footer"},
      {"second magic broken", withByte(good, second, 'X'),
       "no second header after the version 1 data"},
      // Counts that do not add up; the huge ones must fail before any allocation.
      {"huge version 1 timecnt", withCount(good, kTimecnt, 0xffffffff),
       "truncated version 1 data block"},
      {"huge version 1 charcnt", withCount(good, kCharcnt, 0x7fffffff),
       "truncated version 1 data block"},
      {"huge timecnt", withCount(good, second + kTimecnt, 0xffffffff), "truncated data block"},
      {"huge leapcnt", withCount(good, second + kLeapcnt, 0x10000000), "truncated data block"},
      {"huge charcnt", withCount(good, second + kCharcnt, 0xfffffff0), "truncated data block"},
      {"typecnt 0", withCount(good, second + kTypecnt, 0), "no local time types"},
      {"typecnt 257", withCount(good, second + kTypecnt, 257), "too many local time types"},
      {"huge typecnt", withCount(good, second + kTypecnt, 0xffffffff), "too many local time types"},
      {"isutcnt neither 0 nor typecnt", withCount(good, second + kIsutcnt, 1),
       "UT/local indicator count does not match the local time types"},
      {"isstdcnt neither 0 nor typecnt", withCount(good, second + kIsstdcnt, 3),
       "standard/wall indicator count does not match the local time types"},
      // Indices and values out of range.
      {"type index out of range", withBlock([](Block& b) { b.transitions[1].second = 2; }),
       "local time type index out of range"},
      {"abbreviation index out of range",
       withBlock([](Block& b) { b.types[1].abbreviationIndex = 9; }),
       "abbreviation index out of range"},
      {"no abbreviations at all", withBlock([](Block& b) { b.abbreviations.clear(); }),
       "abbreviation index out of range"},
      {"transitions out of order", withBlock([](Block& b) { b.transitions[0].first = 300; }),
       "transition times not in ascending order"},
      {"two transitions at once", withBlock([](Block& b) { b.transitions[0].first = 200; }),
       "transition times not in ascending order"},
      {"offset of 26 hours east", withBlock([](Block& b) { b.types[0].utcOffset = 93600; }),
       "UTC offset out of range"},
      {"offset of 25 hours west", withBlock([](Block& b) { b.types[0].utcOffset = -90000; }),
       "UTC offset out of range"},
      {"offset -2^31", withBlock([](Block& b) { b.types[1].utcOffset = INT32_MIN; }),
       "UTC offset out of range"},
      {"isdst 2", withBlock([](Block& b) { b.types[1].isDst = 2; }),
       "daylight saving flag is neither 0 nor 1"},
      {"footer that is not a rule", tzifFile('2', centralEurope(), "CET"),
       "footer is not a valid rule"},
      {"footer with a NUL", tzifFile('2', centralEurope(), std::string("UTC0\0", 5)),
       "footer is not a valid rule"},
      {"footer naming a zone", tzifFile('2', centralEurope(), "Europe/Paris"),
       "footer is not a valid rule"},
      // Version 1 files.
      {"version 1 with a byte after the data", version1File(centralEurope()) + "x",
       "unexpected bytes after the data block"},
      {"version 1 with a huge timecnt", withCount(version1File(centralEurope()), kTimecnt, 1 << 30),
       "truncated data block"},
      {"version 1 cut in the data", version1File(centralEurope()).substr(0, 50),
       "truncated data block"},
  };
  // A malformed file that parses is a failure in itself; otherwise its error text must match
  // exactly.
  for (const Case& c : cases) {
    Result<TzifData> data = parseTzif(c.bytes);
    if (data.ok()) {
      ADD_FAILURE() << c.what << ": accepted";
    } else {
      EXPECT_EQ(data.error().text, c.error) << c.what;
    }
  }
}

}  // namespace
}  // namespace republish
