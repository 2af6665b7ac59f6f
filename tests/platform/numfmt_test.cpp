/*
 * Checks number formatting with thousands separators and half-to-even rounding, including a clamp
 * to the int64 range and rounding to a decimal position.
 */
#include <gtest/gtest.h>

#include "platform/numfmt.h"
#include "platform/rtl.h"

TEST(NumFmt, GroupedNumbers) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  // Ties round to even at the chosen decimals: 0.125 gives 0.12 and 0.375 gives 0.38, 2.5 gives 2
  // and 3.5 gives 4; -0.001 rounds to zero and loses its sign, and 999999.996 carries into a new
  // group.
  const Case cases[] = {
      {0, 0, "0"},
      {999, 0, "999"},
      {1000, 0, "1,000"},
      {1023.999, 0, "1,024"},
      {1234567.891, 2, "1,234,567.89"},
      {1, 2, "1.00"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-1234.5, 1, "-1,234.5"},
      {-0.001, 2, "0.00"},
      {999999.996, 2, "1,000,000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(numfmt::FormatN(c.v, c.decimals), c.text) << c.v;
}

TEST(NumFmt, RoundingHalvesToEven) {
  EXPECT_EQ(numfmt::RoundHalfEven(2.5), 2.0);
  EXPECT_EQ(numfmt::RoundHalfEven(3.5), 4.0);
  EXPECT_EQ(numfmt::RoundHalfEven(-2.5), -2.0);
  // A value far outside the int64 range is clamped to INT64_MAX.
  EXPECT_EQ(numfmt::RoundToInt64(1e300), INT64_MAX);
  // Clock speeds in GHz as the reports write them.
  EXPECT_EQ(rtl::FloatToStr(numfmt::RoundTo(2394 / 1000.0, -2)), "2.39");
  EXPECT_EQ(rtl::FloatToStr(numfmt::RoundTo(2000 / 1000.0, -2)), "2");
  EXPECT_EQ(rtl::FloatToStr(numfmt::RoundTo(2833 / 1000.0, -2)), "2.83");
  // With zero digits, RoundTo also rounds a tie to even.
  EXPECT_EQ(numfmt::RoundTo(2.5, 0), 2.0);
}
