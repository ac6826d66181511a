/*
 * Checks timestampText and dateDigits against zone files built byte by byte with the tzif_test
 * helpers and parsed with parseTzif, and against files from the system zone compiler read with
 * readZoneFile. Each case pairs an instant with the exact expected text, so a wrong offset, a
 * wrong choice between transition data and footer, or rounded seconds shows up as a string
 * mismatch labelled by the case.
 */
#include "build_log/timestamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <string>

#include "build_log/tzif_test_file.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using tzif_test::Block;
using tzif_test::fixedOffset;
using tzif_test::tzifFile;
using tzif_test::version1File;

// Two winters and two summers in years fifteen apart; a zone whose rules repeat must give the 2040
// instants the same offsets as the 2025 ones.
constexpr int64_t kJanuary2025 = 1736935387;  // 2025-01-15T10:03:07Z
constexpr int64_t kJuly2025 = 1752573787;     // 2025-07-15T10:03:07Z
constexpr int64_t kJanuary2040 = 2210234587;  // 2040-01-15T10:03:07Z
constexpr int64_t kJuly2040 = 2225959387;     // 2040-07-15T10:03:07Z

// A file that fails to parse is recorded as a test failure but still yields a default TimeZone, so
// the rest of a case table keeps running.
TimeZone zoneFrom(const std::string& bytes) {
  Result<TzifData> data = parseTzif(bytes);
  if (!data) ADD_FAILURE() << data.error().text;
  return data ? TimeZone(data.value()) : TimeZone();
}

// A file whose one transition (at 2000-01-01) leaves everything after it to the footer.
std::string footerZone(char version, std::string_view footer) {
  // The single transition selects type 0, offset zero, so the instant of the transition itself
  // prints with "Z" and only later instants take the footer's offset. Abbreviation index 0 must
  // fall inside the four abbreviation bytes, or the reader rejects the file.
  Block block;
  block.transitions = {{946684800, 0}};
  block.types = {{0, 0, 0}};
  block.abbreviations = std::string("XXX\0", 4);
  return tzifFile(version, block, footer);
}

TEST(TimestampText, ZoneFiles) {
  // A version 1 file: local mean time before 1970, then +05:30 kept forever.
  Block version1;
  version1.transitions = {{0, 1}};
  version1.types = {{19270, 0, 0}, {19800, 0, 4}};
  version1.abbreviations = std::string("LMT\0IST\0", 8);

  // In the seconds-offset cases, -30 s moves the clock back 30 seconds, but -30 / 60 is 0, so the
  // suffix is "+00:00"; "Z" is reserved for an offset of exactly zero. At -90 s, -90 / 60 = -1
  // gives "-00:01". Nanoseconds never reach the text.
  struct Case {
    const char* what;
    std::string zoneFile;
    int64_t seconds;
    int32_t nanoseconds;
    const char* text;
  } cases[] = {
      {"offset zero, whatever the name", tzifFile('2', fixedOffset(0), "<+00>0"), kJanuary2025, 0,
       "2025-01-15T10:03:07Z"},
      {"five and a half hours east", tzifFile('2', fixedOffset(0), "<+0530>-5:30"), kJanuary2025, 0,
       "2025-01-15T15:33:07+05:30"},
      {"three and a half hours west", tzifFile('2', fixedOffset(0), "<-0330>3:30"), kJanuary2025, 0,
       "2025-01-15T06:33:07-03:30"},
      {"30 seconds west", version1File(fixedOffset(-30)), kJanuary2025, 0,
       "2025-01-15T10:02:37+00:00"},
      {"30 seconds east", version1File(fixedOffset(30)), kJanuary2025, 0,
       "2025-01-15T10:03:37+00:00"},
      {"90 seconds west: cut toward zero", version1File(fixedOffset(-90)), kJanuary2025, 0,
       "2025-01-15T10:01:37-00:01"},
      {"seconds cut, not rounded", tzifFile('2', fixedOffset(0), "<+0530>-5:30"), kJanuary2025,
       999'999'999, "2025-01-15T15:33:07+05:30"},
      {"seconds cut at offset zero", tzifFile('2', fixedOffset(0), "UTC0"), kJanuary2025,
       999'000'000, "2025-01-15T10:03:07Z"},
      // A slim file: no transitions, so the footer rules every instant.
      {"slim, winter", tzifFile('2', fixedOffset(0), "EST5EDT"), kJanuary2025, 0,
       "2025-01-15T05:03:07-05:00"},
      {"slim, summer", tzifFile('2', fixedOffset(0), "EST5EDT"), kJuly2025, 0,
       "2025-07-15T06:03:07-04:00"},
      {"slim, long ago", tzifFile('2', fixedOffset(0), "EST5EDT"), -2208988800, 0,
       "1899-12-31T19:00:00-05:00"},
      // After the last transition the footer decides, on both sides of each change.
      {"north, before spring", footerZone('2', "CET-1CEST,M3.5.0,M10.5.0/3"), 1743296399, 0,
       "2025-03-30T01:59:59+01:00"},
      {"north, after spring", footerZone('2', "CET-1CEST,M3.5.0,M10.5.0/3"), 1743296400, 0,
       "2025-03-30T03:00:00+02:00"},
      {"north, before autumn", footerZone('2', "CET-1CEST,M3.5.0,M10.5.0/3"), 1761440399, 0,
       "2025-10-26T02:59:59+02:00"},
      {"north, after autumn", footerZone('2', "CET-1CEST,M3.5.0,M10.5.0/3"), 1761440400, 0,
       "2025-10-26T02:00:00+01:00"},
      {"south, before autumn", footerZone('2', "AEST-10AEDT,M10.1.0,M4.1.0/3"), 1743868799, 0,
       "2025-04-06T02:59:59+11:00"},
      {"south, after autumn", footerZone('2', "AEST-10AEDT,M10.1.0,M4.1.0/3"), 1743868800, 0,
       "2025-04-06T02:00:00+10:00"},
      {"south, before spring", footerZone('2', "AEST-10AEDT,M10.1.0,M4.1.0/3"), 1759593599, 0,
       "2025-10-05T01:59:59+10:00"},
      {"south, after spring", footerZone('2', "AEST-10AEDT,M10.1.0,M4.1.0/3"), 1759593600, 0,
       "2025-10-05T03:00:00+11:00"},
      {"at the last transition itself", footerZone('2', "EST5"), 946684800, 0,
       "2000-01-01T00:00:00Z"},
      {"one second after it", footerZone('2', "EST5"), 946684801, 0, "1999-12-31T19:00:01-05:00"},
      // Version 3: a change at 26:00 on the fourth Thursday of March, that is Friday 02:00.
      {"v3, before 26:00", footerZone('3', "IST-2IDT,M3.4.4/26,M10.5.0"), 1743119999, 0,
       "2025-03-28T01:59:59+02:00"},
      {"v3, at 26:00", footerZone('3', "IST-2IDT,M3.4.4/26,M10.5.0"), 1743120000, 0,
       "2025-03-28T03:00:00+03:00"},
      // A version 1 file: type 0 before the first transition, the last type after the last.
      {"v1, before the first transition", version1File(version1), -1, 0,
       "1970-01-01T05:21:09+05:21"},
      {"v1, at the transition", version1File(version1), 0, 0, "1970-01-01T05:30:00+05:30"},
      {"v1, long after", version1File(version1), kJanuary2040, 0, "2040-01-15T15:33:07+05:30"},
  };
  for (const Case& c : cases) {
    TimeZone zone = zoneFrom(c.zoneFile);
    EXPECT_EQ(timestampText(WallTime{c.seconds, c.nanoseconds}, zone), c.text) << c.what;
  }
}

// The default TimeZone is expected to give offset zero, so the int64 extremes are converted with
// no shift. Their years need more than the four digits that "%04lld" pads to, and dateDigits keeps
// the minus sign before the year.
TEST(TimestampText, EndsOfTheInstantRange) {
  TimeZone utc;
  EXPECT_EQ(timestampText(WallTime{std::numeric_limits<int64_t>::min(), 0}, utc),
            "-292277022657-01-27T08:29:52Z");
  EXPECT_EQ(timestampText(WallTime{std::numeric_limits<int64_t>::max(), 999'999'999}, utc),
            "292277026596-12-04T15:30:07Z");
  EXPECT_EQ(dateDigits(WallTime{std::numeric_limits<int64_t>::min(), 0}, utc), "-2922770226570127");
}

// The same instant, 10:03:07Z on 2025-01-15, is 00:03 on the 16th at +14 h and 22:03 on the 14th
// at -12 h, so the digits must come from the local date.
TEST(TimestampText, DateDigitsFollowTheLocalDate) {
  TimeZone east = zoneFrom(tzifFile('2', fixedOffset(0), "<+14>-14"));
  TimeZone west = zoneFrom(tzifFile('2', fixedOffset(0), "<-12>12"));
  EXPECT_EQ(dateDigits(WallTime{kJanuary2025, 0}, east), "20250116");
  EXPECT_EQ(dateDigits(WallTime{kJanuary2025, 0}, west), "20250114");
}

// Zone files made by the system's zone compiler, in both of its output styles, read here.
TEST(TimestampText, FilesFromTheZoneCompiler) {
  constexpr char kZic[] = "/usr/sbin/zic";
  if (access(kZic, X_OK) != 0) GTEST_SKIP() << kZic << " not installed";
  test_support::ScopedTempDir dir;
  // The source defines a northern zone with summer from late March to late October, a southern one
  // with summer from October to April, and a fixed +05:30 zone.
  tzif_test::writeFile(dir.path(), "zones.zi",
                       "Rule Nor 2000 max - Mar lastSun 1:00u 1:00 S\n"
                       "Rule Nor 2000 max - Oct lastSun 1:00u 0 -\n"
                       "Zone Test/North 1:00 Nor CE%sT\n"
                       "Rule Sou 2008 max - Apr Sun>=1 2:00s 0 S\n"
                       "Rule Sou 2008 max - Oct Sun>=1 2:00s 1:00 D\n"
                       "Zone Test/South 10:00 Sou AE%sT\n"
                       "Zone Test/Fixed 5:30 - +0530\n");

  struct Case {
    const char* zone;
    int64_t seconds;
    const char* text;
  } cases[] = {
      {"Test/North", kJanuary2025, "2025-01-15T11:03:07+01:00"},
      {"Test/North", kJuly2025, "2025-07-15T12:03:07+02:00"},
      {"Test/North", kJanuary2040, "2040-01-15T11:03:07+01:00"},
      {"Test/North", kJuly2040, "2040-07-15T12:03:07+02:00"},
      {"Test/South", kJanuary2025, "2025-01-15T21:03:07+11:00"},
      {"Test/South", kJuly2025, "2025-07-15T20:03:07+10:00"},
      {"Test/South", kJanuary2040, "2040-01-15T21:03:07+11:00"},
      {"Test/South", kJuly2040, "2040-07-15T20:03:07+10:00"},
      {"Test/Fixed", kJanuary2025, "2025-01-15T15:33:07+05:30"},
  };
  // Each case is checked in zic's fat and slim output, compiled into separate directories, so the
  // reader must agree whether later transitions are listed in the data or left to the footer. A
  // nonzero exit status from zic stops the test.
  for (const char* style : {"fat", "slim"}) {
    std::string out = dir.path() + "/" + style;
    std::string command =
        std::string(kZic) + " -b " + style + " -d '" + out + "' '" + dir.path() + "/zones.zi'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Case& c : cases) {
      Result<TimeZone> zone = readZoneFile(out + "/" + c.zone);
      ASSERT_TRUE(zone.ok()) << zone.error().text;
      EXPECT_EQ(timestampText(WallTime{c.seconds, 0}, zone.value()), c.text)
          << style << " " << c.zone;
    }
  }
}

}  // namespace
}  // namespace republish
