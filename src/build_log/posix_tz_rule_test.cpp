#include "build_log/posix_tz_rule.h"

#include <gtest/gtest.h>

#include <limits>

namespace republish {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(PosixTzRule, ParsesOffsetsWithTheirPosixSign) {
  struct Case {
    const char* text;
    int32_t standard;
    bool daylight;
    int32_t daylightOffset;
  } cases[] = {
      {"UTC0", 0, false, 0},
      {"EST5", -5 * 3600, false, -5 * 3600},  // positive is west
      {"EST+5", -5 * 3600, false, -5 * 3600},
      {"<+0530>-5:30", 19800, false, 19800},
      {"<-03>3", -3 * 3600, false, -3 * 3600},
      {"LMT-0:0:30", 30, false, 30},
      {"XXX-24:59:59", 89999, false, 89999},
      {"EST5EDT", -5 * 3600, true, -4 * 3600},  // daylight saving one hour ahead by default
      {"XXX24:59:59YYY", -89999, true, -86399},
      {"EST5EDT4,M3.2.0/2:00:00,M11.1.0/2", -5 * 3600, true, -4 * 3600},
      {"<+0330>-3:30<+0430>,J79/24,J263/24", 12600, true, 16200},
      {"IST-2IDT,M3.4.4/26,M10.5.0", 7200, true, 10800},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", -7200, true, -3600},
      {"AAA0BBB,M3.1.0/167,M10.1.0/-167", 0, true, 3600},
      {"AAA0BBB,0,365", 0, true, 3600},
      {"AAA0BBB-2,J1/0,J365/25", 0, true, 7200},
      {"ABC1DEF,M1.1.0/+1:1:1,M12.5.6/-0", -3600, true, 0},
  };
  for (const Case& c : cases) {
    std::optional<PosixTzRule> rule = PosixTzRule::parse(c.text);
    ASSERT_TRUE(rule.has_value()) << c.text;
    EXPECT_EQ(rule->standardOffset(), c.standard) << c.text;
    EXPECT_EQ(rule->hasDaylightSaving(), c.daylight) << c.text;
    EXPECT_EQ(rule->daylightOffset(), c.daylightOffset) << c.text;
  }
}

TEST(PosixTzRule, RejectsMalformedRules) {
  const char* cases[] = {
      "",
      "EST",                               // no offset
      "ES5",                               // name too short
      "E5T5",                              // digit in an unquoted name
      "<AB>5",                             // quoted name too short
      "<+03-3",                            // unclosed quote
      "<+0 3>-3",                          // space in a quoted name
      "EST5E",                             // daylight name too short
      "EST25",                             // offset hours beyond 24
      "EST-25EDT",                         //
      "EST5:60",                           // minutes beyond 59
      "EST5:00:60",                        // seconds beyond 59
      "EST5:",                             // colon without minutes
      "EST5 ",                             // trailing space
      "5EST",                              //
      "EST5,M3.2.0,M11.1.0",               // rules without a daylight name
      "EST5EDT,M3.2.0",                    // only a start
      "EST5EDT,M3.2.0,",                   //
      "EST5EDT,M3.2.0,M11.1.0,",           //
      "EST5EDT,M13.1.0,M11.1.0",           // month 13
      "EST5EDT,M0.1.0,M11.1.0",            // month 0
      "EST5EDT,M3.6.0,M11.1.0",            // week 6
      "EST5EDT,M3.0.0,M11.1.0",            // week 0
      "EST5EDT,M3.2.7,M11.1.0",            // weekday 7
      "EST5EDT,M3.2,M11.1.0",              //
      "EST5EDT,J0,J365",                   // Julian days start at 1
      "EST5EDT,J366,J1",                   //
      "EST5EDT,366,1",                     // zero-based days end at 365
      "EST5EDT,M3.2.0/168,M11.1.0",        // time beyond 167 hours
      "EST5EDT,M3.2.0/-168,M11.1.0",       //
      "EST5EDT,M3.2.0/,M11.1.0",           // empty time
      "EST5EDT4:00:00:00,M3.2.0,M11.1.0",  //
      "<+03>-3<>",                         // empty quoted daylight name
      "EST5EDT,X3.2.0,M11.1.0",            //
  };
  for (const char* text : cases) {
    EXPECT_FALSE(PosixTzRule::parse(text).has_value()) << '"' << text << '"';
  }
  EXPECT_FALSE(PosixTzRule::parse(std::string_view("EST5\0", 5)).has_value());  // NUL inside
}

TEST(PosixTzRule, OffsetsOnBothSidesOfEachChange) {
  struct Case {
    const char* rule;
    int64_t instant;
    int32_t offset;
  } cases[] = {
      // Default rules: second Sunday in March 07:00Z to first Sunday in November 06:00Z (2025).
      {"EST5EDT", 1741503599, -5 * 3600},
      {"EST5EDT", 1741503600, -4 * 3600},
      {"EST5EDT", 1762063199, -4 * 3600},
      {"EST5EDT", 1762063200, -5 * 3600},
      // Central Europe: last Sundays of March and October, 01:00Z.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1743296399, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1743296400, 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1761440399, 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1761440400, 3600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kMax, 3600},  // early December
      {"CET-1CEST,M3.5.0,M10.5.0/3", kMin, 3600},  // late January
      // Southern hemisphere: the end comes first in the year (2025-04-05T16:00Z), the start
      // later (2025-10-04T16:00Z), and January and December are daylight saving time.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1736935387, 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1743868799, 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1743868800, 36000},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1759593599, 36000},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", 1759593600, 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kMax, 39600},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", kMin, 39600},
      // Negative times: 01:00Z on the last Sundays, as in central Europe.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1743296399, -7200},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1743296400, -3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1761440399, -3600},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 1761440400, -7200},
      // 26:00 on the fourth Thursday of March is the Friday, 2025-03-28T00:00Z.
      {"IST-2IDT,M3.4.4/26,M10.5.0", 1743119999, 7200},
      {"IST-2IDT,M3.4.4/26,M10.5.0", 1743120000, 10800},
      // 167 hours after the first Sunday of March (2025-03-08T23:00Z), 167 hours before the
      // first Sunday of October (2025-09-28T00:00Z).
      {"AAA0BBB,M3.1.0/167,M10.1.0/-167", 1741474799, 0},
      {"AAA0BBB,M3.1.0/167,M10.1.0/-167", 1741474800, 3600},
      {"AAA0BBB,M3.1.0/167,M10.1.0/-167", 1759017599, 3600},
      {"AAA0BBB,M3.1.0/167,M10.1.0/-167", 1759017600, 0},
      // A start pushed into the next year: 2025's is on 2026-01-03 at 23:00Z, so New Year's
      // Day 2026 is still standard time.
      {"AAA0BBB,M12.5.0/167,M3.1.0", 1767225600, 0},
      {"AAA0BBB,M12.5.0/167,M3.1.0", 1767481199, 0},
      {"AAA0BBB,M12.5.0/167,M3.1.0", 1767481200, 3600},
      {"AAA0BBB,M12.5.0/167,M3.1.0", 1772326799, 3600},
      {"AAA0BBB,M12.5.0/167,M3.1.0", 1772326800, 0},
      // Week 5 is the last such weekday even when the month has only four: 2025-02-23.
      {"AAA0BBB,M2.5.0/0,M10.5.0/0", 1740268799, 0},
      {"AAA0BBB,M2.5.0/0,M10.5.0/0", 1740268800, 3600},
      // Julian day 60 is March 1 even in a leap year; zero-based day 59 is February 29.
      {"AAA0BBB,J60/0,J300/0", 1709164800, 0},
      {"AAA0BBB,J60/0,J300/0", 1709251199, 0},
      {"AAA0BBB,J60/0,J300/0", 1709251200, 3600},
      {"AAA0BBB,59/0,300/0", 1709164799, 0},
      {"AAA0BBB,59/0,300/0", 1709164800, 3600},
      // An end that meets the next year's start: daylight saving time all year round.
      {"EST5EDT,0/0,J365/25", 1735707600, -4 * 3600},  // 2025-01-01T00:00 local
      {"EST5EDT,0/0,J365/25", 1735707599, -4 * 3600},
      {"EST5EDT,0/0,J365/25", 1751328000, -4 * 3600},
      {"EST5EDT,0/0,J365/25", kMax, -4 * 3600},
      {"EST5EDT,0/0,J365/25", kMin, -4 * 3600},
      // Without daylight saving time the offset never changes.
      {"<+0530>-5:30", kMin, 19800},
      {"<+0530>-5:30", kMax, 19800},
  };
  for (const Case& c : cases) {
    std::optional<PosixTzRule> rule = PosixTzRule::parse(c.rule);
    ASSERT_TRUE(rule.has_value()) << c.rule;
    EXPECT_EQ(rule->offsetAt(c.instant), c.offset) << c.rule << " at " << c.instant;
  }
}

// Instants a whole 400-year cycle apart share their offset, and every instant near the ends
// of int64 gets one of the rule's two offsets.
TEST(PosixTzRule, ExtremeInstantsFollowTheCalendarCycle) {
  constexpr int64_t kCycle = 146097LL * 86400;
  std::optional<PosixTzRule> rule = PosixTzRule::parse("AEST-10AEDT,M10.1.0,M4.1.0/3");
  ASSERT_TRUE(rule.has_value());
  for (int64_t instant : {1743868799LL, 1743868800LL, 1759593599LL, 1759593600LL}) {
    EXPECT_EQ(rule->offsetAt(instant + 1000 * kCycle), rule->offsetAt(instant)) << instant;
    EXPECT_EQ(rule->offsetAt(instant - 1000 * kCycle), rule->offsetAt(instant)) << instant;
  }
  for (int64_t delta = 0; delta < 400 * 86400; delta += 3600) {
    int32_t high = rule->offsetAt(kMax - delta);
    int32_t low = rule->offsetAt(kMin + delta);
    EXPECT_TRUE(high == 36000 || high == 39600) << delta;
    EXPECT_TRUE(low == 36000 || low == 39600) << delta;
  }
}

}  // namespace
}  // namespace republish
