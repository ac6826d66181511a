#include "image_list/scalar_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace republish {
namespace {

struct KindCase {
  std::string text;
  ScalarKind kind;
};

TEST(ScalarKindTest, ResolvesPlainTexts) {
  const KindCase cases[] = {
      // Null: exactly these five spellings.
      {"", ScalarKind::kNull},
      {"~", ScalarKind::kNull},
      {"null", ScalarKind::kNull},
      {"Null", ScalarKind::kNull},
      {"NULL", ScalarKind::kNull},
      {"nULL", ScalarKind::kStr},
      {"none", ScalarKind::kStr},
      // Booleans are the YAML 1.1 words, in three casings only.
      {"y", ScalarKind::kBool},
      {"N", ScalarKind::kBool},
      {"yes", ScalarKind::kBool},
      {"No", ScalarKind::kBool},
      {"TRUE", ScalarKind::kBool},
      {"False", ScalarKind::kBool},
      {"on", ScalarKind::kBool},
      {"OFF", ScalarKind::kBool},
      {"yEs", ScalarKind::kStr},
      {"oN", ScalarKind::kStr},
      // Special floats and texts starting with ".".
      {".nan", ScalarKind::kFloat},
      {".NaN", ScalarKind::kFloat},
      {"-.INF", ScalarKind::kFloat},
      {"+.Inf", ScalarKind::kFloat},
      {".iNf", ScalarKind::kStr},
      {"-.nan", ScalarKind::kStr},
      {".5", ScalarKind::kFloat},
      {".5e3", ScalarKind::kFloat},
      {".", ScalarKind::kStr},
      {".e3", ScalarKind::kStr},
      {".5_0", ScalarKind::kStr},    // "_" only vanishes from texts starting with a digit or sign
      {".5e400", ScalarKind::kStr},  // beyond a double
      {".1e-400", ScalarKind::kFloat},  // underflow is still a number
      // Integers: decimal, prefixed, leading-0 octal, "_" removed, 64-bit range.
      {"0", ScalarKind::kInt},
      {"-0", ScalarKind::kInt},
      {"+12", ScalarKind::kInt},
      {"1_000", ScalarKind::kInt},
      {"1__0_", ScalarKind::kInt},
      {"0x1F", ScalarKind::kInt},
      {"0X1f", ScalarKind::kInt},
      {"-0x_1F", ScalarKind::kInt},
      {"0o17", ScalarKind::kInt},
      {"0O17", ScalarKind::kInt},
      {"0b101", ScalarKind::kInt},
      {"-0B1", ScalarKind::kInt},
      {"017", ScalarKind::kInt},
      {"00", ScalarKind::kInt},
      {"0x", ScalarKind::kStr},
      {"0b2", ScalarKind::kStr},
      {"0o8", ScalarKind::kStr},
      {"0xG", ScalarKind::kStr},
      {"9223372036854775807", ScalarKind::kInt},
      {"-9223372036854775808", ScalarKind::kInt},
      {"-9223372036854775809", ScalarKind::kFloat},  // below int64: a float
      {"18446744073709551615", ScalarKind::kInt},    // uint64 maximum
      {"18446744073709551616", ScalarKind::kFloat},
      {"0xFFFFFFFFFFFFFFFF", ScalarKind::kInt},
      {"0x10000000000000000", ScalarKind::kStr},  // too big, and no float form
      {"-0x8000000000000000", ScalarKind::kInt},
      {"-0x8000000000000001", ScalarKind::kStr},
      // Floats: sign, digits, ".", more digits, exponent; within a double.
      {"08", ScalarKind::kFloat},  // not octal, so a decimal float
      {"1.10", ScalarKind::kFloat},
      {"1.", ScalarKind::kFloat},
      {"-1.5e-3", ScalarKind::kFloat},
      {"+.5", ScalarKind::kFloat},
      {"1e5", ScalarKind::kFloat},
      {"1E+05", ScalarKind::kFloat},
      {"1_000.5", ScalarKind::kFloat},
      {"1e", ScalarKind::kStr},
      {"1e+", ScalarKind::kStr},
      {"1.5.3", ScalarKind::kStr},
      {"1e309", ScalarKind::kStr},
      {"1.7976931348623157e308", ScalarKind::kFloat},
      {"-", ScalarKind::kStr},
      {"+", ScalarKind::kStr},
      {"-_", ScalarKind::kStr},
      {"0x1p3", ScalarKind::kStr},
      {"1 ", ScalarKind::kStr},
      {"3 apples", ScalarKind::kStr},
      {"-inf", ScalarKind::kStr},
      {"1,000", ScalarKind::kStr},
      // Timestamps: a date, with "T"/"t", a time and a zone, or with a space and a time.
      {"2024-01-31", ScalarKind::kTimestamp},
      {"2024-1-5", ScalarKind::kTimestamp},
      {"2024-02-29", ScalarKind::kTimestamp},  // a leap day
      {"2023-02-29", ScalarKind::kStr},        // no such day
      {"1900-02-29", ScalarKind::kStr},        // not a leap year
      {"2000-02-29", ScalarKind::kTimestamp},
      {"2024-13-01", ScalarKind::kStr},
      {"2024-00-10", ScalarKind::kStr},
      {"2024-04-31", ScalarKind::kStr},
      {"2024-001-01", ScalarKind::kStr},
      {"24-01-31", ScalarKind::kStr},
      {"2024-01-31T10:00:00Z", ScalarKind::kTimestamp},
      {"2024-01-31t1:2:3.25+01:00", ScalarKind::kTimestamp},
      {"2024-01-31T10:00:00.123456789-05:30", ScalarKind::kTimestamp},
      {"2024-01-31T10:00:00", ScalarKind::kStr},  // "T" needs a zone
      {"2024-01-31T10:00:00z", ScalarKind::kStr},
      {"2024-01-31T10:00:00+0100", ScalarKind::kStr},
      {"2024-01-31T10:00:00+1:00", ScalarKind::kStr},
      {"2024-01-31T24:00:00Z", ScalarKind::kStr},
      {"2024-01-31T10:60:00Z", ScalarKind::kStr},
      {"2024-01-31T10:00:60Z", ScalarKind::kStr},
      {"2024-01-31T10:00:00.Z", ScalarKind::kStr},
      {"2024-01-31 10:00:00", ScalarKind::kTimestamp},
      {"2024-01-31 10:00:00.5", ScalarKind::kTimestamp},
      {"2024-01-31 10:00:00Z", ScalarKind::kStr},  // a space takes no zone
      {"2024-01-31  10:00:00", ScalarKind::kStr},  // one space only
      {"2024-01-31 ", ScalarKind::kStr},
      {"2024-01-31T", ScalarKind::kStr},
      {"2024_01-31", ScalarKind::kStr},
      // Everything else is a text.
      {"linux/amd64", ScalarKind::kStr},
      {"<<", ScalarKind::kStr},
      {"=", ScalarKind::kStr},
      {"latest", ScalarKind::kStr},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(scalarKindName(resolveScalarKind(c.text)), scalarKindName(c.kind))
        << "text: \"" << c.text << "\"";
  }
}

}  // namespace
}  // namespace republish
