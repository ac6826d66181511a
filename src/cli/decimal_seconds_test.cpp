#include "cli/decimal_seconds.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

TEST(ParseDecimalSeconds, AcceptsOnlyADecimalNumberOfSecondsInRange) {
  struct Case {
    const char* text;
    std::string expected;  // nanoseconds, or the error text
  } cases[] = {
      {"10", "10000000000"},
      {"0.05", "50000000"},  // exactly, as no binary floating point would give it
      {"0", "0"},
      {"-0", "0"},
      {"+1.5", "1500000000"},
      {".5", "500000000"},
      {"3.", "3000000000"},
      {"0.000000001", "1"},
      {"0.0000000019", "1"},  // past the nanosecond: dropped, not rounded
      {"3600", "3600000000000"},
      {"3600.000", "3600000000000"},
      {"3600.000000001", "not between 0 and 3600"},
      {"3600.0000000001", "not between 0 and 3600"},  // past 3600 beyond the nanosecond
      {"3600.0000000000", "3600000000000"},
      {"3599.9999999999", "3599999999999"},
      {"-0.0000000001", "not between 0 and 3600"},
      {"-0.0000000000", "0"},
      {"3601", "not between 0 and 3600"},
      {"-0.5", "not between 0 and 3600"},
      {"99999999999999999999999", "not between 0 and 3600"},
      {"", "not a decimal number"},
      {".", "not a decimal number"},
      {"-", "not a decimal number"},
      {"1e3", "not a decimal number"},
      {"inf", "not a decimal number"},
      {"1,5", "not a decimal number"},
      {"1.2.3", "not a decimal number"},
      {" 1", "not a decimal number"},
      {"1s", "not a decimal number"},
  };
  for (const Case& c : cases) {
    Result<int64_t> parsed = parseDecimalSeconds(c.text, 3600);
    std::string got = parsed ? std::to_string(parsed.value()) : parsed.error().text;
    EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace republish
