/*
 * Checks TimeZone lookups on hand-built TzifData, readZoneFile's refusals and their exact error
 * text, and loadZone's choice of file for each TZ value. The zone files come from the tzif_test
 * helpers and are written into a temporary directory. Each loadZone result is judged by the text
 * timestampText gives for one January instant, so the chosen offset shows up as the suffix.
 */
#include "build_log/time_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <limits>
#include <string>

#include "build_log/timestamp.h"
#include "build_log/tzif_test_file.h"
#include "test_support/scoped_temp_dir.h"

namespace republish {
namespace {

using tzif_test::Block;
using tzif_test::fixedOffset;
using tzif_test::tzifFile;
using tzif_test::writeFile;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Every expected timestamp below is this instant shifted by the chosen offset, e.g. +05:30 turns
// 10:03:07Z into 15:33:07.
constexpr int64_t kJanuary2025 = 1736935387;  // 2025-01-15T10:03:07Z
constexpr int64_t kJuly2025 = 1752573787;     // 2025-07-15T10:03:07Z

TimeZone zoneOf(const TzifData& data) {
  return TimeZone(data);
}

TEST(TimeZone, DefaultIsUtc) {
  TimeZone utc;
  for (int64_t instant : {kMin, int64_t{0}, kJanuary2025, kMax})
    EXPECT_EQ(utc.offsetAt(instant), 0);
}

TEST(TimeZone, TransitionsThenFooter) {
  TzifData data;
  data.transitionTimes = {100, 200};
  // At 100 the offset becomes types[1], 7200; at 200 it returns to types[0], 3600, which is also
  // the offset before 100.
  data.transitionTypes = {1, 0};
  data.types = {{3600, false}, {7200, true}};
  TzifData withFooter = data;
  // EST5 gives -18000, seen only strictly after 200.
  withFooter.footer = PosixTzRule::parse("EST5");
  TzifData onlyFooter;
  onlyFooter.types = {{3600, false}};
  // EST5EDT carries no dates, so the default United States rules make July -14400 and January
  // -18000.
  onlyFooter.footer = PosixTzRule::parse("EST5EDT");
  TzifData onlyType;
  // Neither transitions nor a footer: type 0's offset holds at every instant.
  onlyType.types = {{-30, false}};

  struct Case {
    const char* what;
    const TzifData& data;
    int64_t instant;
    int32_t offset;
  } cases[] = {
      {"type 0 before the first transition", data, kMin, 3600},
      {"type 0 just before it", data, 99, 3600},
      {"at the first transition", data, 100, 7200},
      {"between transitions", data, 199, 7200},
      {"at the last transition", data, 200, 3600},
      {"no footer: the last type goes on", data, 201, 3600},
      {"no footer: to the end of time", data, kMax, 3600},
      {"footer: not at the last transition", withFooter, 200, 3600},
      {"footer: just after it", withFooter, 201, -18000},
      {"footer: to the end of time", withFooter, kMax, -18000},
      {"footer: not before the first transition", withFooter, kMin, 3600},
      {"no transitions: the footer everywhere", onlyFooter, kMin, -18000},
      {"no transitions: footer in summer", onlyFooter, kJuly2025, -14400},
      {"no transitions: footer in winter", onlyFooter, kJanuary2025, -18000},
      {"no transitions and no footer: type 0", onlyType, kMax, -30},
  };
  for (const Case& c : cases) EXPECT_EQ(zoneOf(c.data).offsetAt(c.instant), c.offset) << c.what;
}

TEST(ReadZoneFile, RefusesWhatIsNotARegularTzifFileOfPlausibleSize) {
  test_support::ScopedTempDir dir;
  // A valid version 1 file padded (with abbreviation bytes) to exactly the limit, and one
  // byte more.
  auto paddedTo = [](size_t size) {
    Block block = fixedOffset(3600);
    // base is the size of the file with no padding, so size - base abbreviation bytes are added to
    // reach the target size.
    size_t base = tzif_test::version1File(block).size();
    block.abbreviations.append(size - base, 'X');
    return tzif_test::version1File(block);
  };
  std::string atLimit = writeFile(dir.path(), "at-limit", paddedTo(kMaxZoneFileBytes));
  std::string overLimit = writeFile(dir.path(), "over-limit", paddedTo(kMaxZoneFileBytes + 1));
  std::string fifo = dir.path() + "/fifo";
  // readZoneFile opens without blocking, so this FIFO is refused by the regular-file check instead
  // of hanging the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Text that does not start like a TZif file: the error comes from parseTzif, prefixed with the
  // path.
  std::string notTzif = writeFile(dir.path(), "text", "TZ=Europe/Paris\n");

  Result<TimeZone> zone = readZoneFile(atLimit);
  ASSERT_TRUE(zone.ok()) << zone.error().text;
  // 3600 is the offset the padded block was built with, so padding left the decoding intact.
  EXPECT_EQ(zone.value().offsetAt(0), 3600);

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {overLimit, overLimit + ": too large for a zone file"},
      {fifo, fifo + ": not a regular file"},  // and no wait for a writer
      {dir.path(), dir.path() + ": not a regular file"},
      {notTzif, notTzif + ": not a TZif file"},
      {dir.path() + "/missing", "open " + dir.path() + "/missing: no such file or directory"},
  };
  for (const Case& c : cases) {
    Result<TimeZone> refused = readZoneFile(c.path);
    ASSERT_FALSE(refused.ok()) << c.path;
    // The missing-file text comes from fileErrorText, which puts the operation first, unlike the
    // other refusals, which begin with the path.
    EXPECT_EQ(refused.error().text, c.error);
  }
}

// The zone chosen for each value of TZ, seen through the timestamp it gives.
TEST(LoadZone, ChoosesTheFileTzNames) {
  test_support::ScopedTempDir dir;
  const std::string& root = dir.path();
  // All four use an offset-0 type, so each non-UTC result below can only come from the file's
  // footer rule.
  std::string plus0530 = tzifFile('2', fixedOffset(0), "<+0530>-5:30");
  std::string minus0330 = tzifFile('2', fixedOffset(0), "<-0330>3:30");
  std::string plus0100 = tzifFile('2', fixedOffset(0), "CET-1CEST,M3.5.0,M10.5.0/3");
  std::string plus0900 = tzifFile('2', fixedOffset(0), "<+09>-9");

  writeFile(root, "localtime", plus0100);
  writeFile(root, "one/Both", minus0330);
  writeFile(root, "two/Both", plus0530);
  // Invalid in the first directory, valid in the second: the search must go on past a file that
  // fails to decode.
  writeFile(root, "one/Area/City", "TZif2 but nothing more");  // invalid: the search goes on
  writeFile(root, "two/Area/City", plus0530);
  writeFile(root, "three/Third", plus0100);
  writeFile(root, "four/Fourth", minus0330);
  // If this file were read, the "UTC" cases would show +09:00.
  writeFile(root, "one/UTC", plus0900);  // never read: "UTC" names no file
  writeFile(root, "one/Junk", "not a zone file");
  // A file whose name is a prefix of the "EST5EDT" case: that case still yields UTC, so nothing
  // near the value's name is matched.
  writeFile(root, "one/EST5ED", plus0900);
  writeFile(root, "abs/Zone", minus0330);
  // A FIFO in the first directory and a regular file of that name in the second.
  ASSERT_EQ(mkfifo((root + "/one/Fifo").c_str(), 0600), 0);
  writeFile(root, "two/Fifo", plus0530);

  std::array<std::string, 4> directoryPaths = {root + "/one", root + "/two", root + "/three",
                                               root + "/four"};
  // These views point into directoryPaths, which must outlive both locations objects below.
  std::array<std::string_view, 4> directories = {directoryPaths[0], directoryPaths[1],
                                                 directoryPaths[2], directoryPaths[3]};
  std::string localtime = root + "/localtime";
  std::string missing = root + "/missing";
  ZoneFileLocations locations{localtime, directories};
  // Its default file does not exist, so an unset TZ falls back to UTC.
  ZoneFileLocations nothingThere{missing, directories};

  struct Case {
    const char* what;
    std::optional<std::string> tz;  // nullopt: not set
    const ZoneFileLocations& where;
    const char* text;
  } cases[] = {
      {"unset: the default file", std::nullopt, locations, "2025-01-15T11:03:07+01:00"},
      {"unset, no default file", std::nullopt, nothingThere, "2025-01-15T10:03:07Z"},
      {"empty", "", locations, "2025-01-15T10:03:07Z"},
      {"a lone colon", ":", locations, "2025-01-15T10:03:07Z"},
      {"UTC, whatever a file of that name says", "UTC", locations, "2025-01-15T10:03:07Z"},
      {":UTC", ":UTC", locations, "2025-01-15T10:03:07Z"},
      {"relative, first directory wins", "Both", locations, "2025-01-15T06:33:07-03:30"},
      {"relative, colon removed", ":Both", locations, "2025-01-15T06:33:07-03:30"},
      {"relative, invalid file passed over", "Area/City", locations, "2025-01-15T15:33:07+05:30"},
      {"relative, FIFO passed over", "Fifo", locations, "2025-01-15T15:33:07+05:30"},
      {"relative, third directory", "Third", locations, "2025-01-15T11:03:07+01:00"},
      {"relative, fourth directory", "Fourth", locations, "2025-01-15T06:33:07-03:30"},
      {"relative, unknown", "Nowhere/Else", locations, "2025-01-15T10:03:07Z"},
      {"relative, not TZif anywhere", "Junk", locations, "2025-01-15T10:03:07Z"},
      {"a rule, not a file name", "EST5EDT", locations, "2025-01-15T10:03:07Z"},
      {"a rule with colon", ":<+03>-3", locations, "2025-01-15T10:03:07Z"},
      {"two colons: one is kept", "::Both", locations, "2025-01-15T10:03:07Z"},
      {"absolute", root + "/abs/Zone", locations, "2025-01-15T06:33:07-03:30"},
      {"absolute after a colon", ":" + root + "/abs/Zone", locations, "2025-01-15T06:33:07-03:30"},
      {"absolute, not searched for", root + "/Both", locations, "2025-01-15T10:03:07Z"},
      {"absolute, not TZif", root + "/one/Junk", locations, "2025-01-15T10:03:07Z"},
      {"absolute, a directory", root, locations, "2025-01-15T10:03:07Z"},
  };
  for (const Case& c : cases) {
    // c_str() stays valid because cases outlives the loop.
    TimeZone zone = loadZone(c.tz ? c.tz->c_str() : nullptr, c.where);
    EXPECT_EQ(timestampText(WallTime{kJanuary2025, 0}, zone), c.text) << c.what;
  }
}

}  // namespace
}  // namespace republish
