/*
 * Checks the rtl string helpers: trimming, case folding and comparison, one-based positions and
 * copies, and conversion between text and numbers. Inputs cover edge cases such as embedded NULs,
 * positions out of range, prefixes for hex, and values at the limits of 32 and 64 bits.
 */
#include <gtest/gtest.h>

#include "platform/rtl.h"

TEST(Rtl, TrimDropsControlBytesAndNul) {
  // The length of 10 keeps the leading and trailing NUL bytes in the string; Trim removes them
  // along with the blanks, tab and line break, but not the inner space.
  EXPECT_EQ(rtl::Trim(std::string("\0 \t x y\r\n\0", 10)), "x y");
  EXPECT_EQ(rtl::Trim("   "), "");
  EXPECT_EQ(rtl::TrimLeft("  a "), "a ");
  EXPECT_EQ(rtl::TrimRight("  a "), "  a");
}

TEST(Rtl, CaseRulesAreAsciiOrCp1252) {
  // LowerCase and UpperCase change ASCII letters only, leaving bytes above 0x7F as they are;
  // AnsiSameText also pairs letters above that range.
  EXPECT_EQ(rtl::LowerCase("AbC\xC4"), "abc\xC4");
  EXPECT_EQ(rtl::UpperCase("abc\xE4"), "ABC\xE4");
  EXPECT_TRUE(rtl::SameText("Nick", "nICK"));
  EXPECT_FALSE(rtl::SameText("Nick", "Nicks"));
  EXPECT_LT(rtl::CompareText("abc", "ABD"), 0);
  EXPECT_GT(rtl::CompareText("b", "A"), 0);
  // A prefix sorts before the longer string, so ab is less than ABC.
  EXPECT_LT(rtl::CompareText("ab", "ABC"), 0);
  EXPECT_TRUE(rtl::AnsiSameText("J\xD6RG", "j\xF6rg"));  // Ö / ö
  EXPECT_TRUE(rtl::AnsiSameText("\x8A", "\x9A"));        // Š / š
  EXPECT_FALSE(rtl::AnsiSameText("\xD7", "\xF7"));       // × and ÷ are no pair
}

TEST(Rtl, PositionsAreOneBased) {
  EXPECT_EQ(rtl::Pos("b", "abcb"), 2u);
  EXPECT_EQ(rtl::Pos("b", "abcb", 3), 4u);
  EXPECT_EQ(rtl::Pos("z", "abc"), 0u);
  EXPECT_EQ(rtl::Copy("abcdef", 2, 3), "bcd");
  // A start of 0 acts like 1, and a start past the end gives empty text.
  EXPECT_EQ(rtl::Copy("abc", 0, 2), "ab");
  EXPECT_EQ(rtl::Copy("abc", 5, 2), "");
  std::string s = "abcdef";
  // Deletes 2 characters starting at position 2, which removes b and c.
  rtl::Delete(s, 2, 2);
  EXPECT_EQ(s, "adef");
}

TEST(Rtl, IntegerConversion) {
  struct R {
    const char* text;
    std::optional<int32_t> value;
  };
  // Accepted forms are leading blanks, a sign, and a $, 0x or x prefix for hex, and hex wraps into
  // 32 bits, so $FFFFFFFF gives -1. Trailing blanks, exponents, a bare prefix, a blank after the
  // sign, and values beyond the range give no value.
  const R rows[] = {{"12", 12},
                    {"  -12", -12},
                    {"+5", 5},
                    {"$ff", 255},
                    {"0x10", 16},
                    {"x10", 16},
                    {"-$10", -16},
                    {"$FFFFFFFF", -1},
                    {"2147483647", INT32_MAX},
                    {"-2147483648", INT32_MIN},
                    {"2147483648", {}},
                    {"", {}},
                    {"12 ", {}},
                    {"1e3", {}},
                    {"$", {}},
                    {"$1FFFFFFFF", {}},
                    {"- 1", {}}};
  for (const auto& r : rows) EXPECT_EQ(rtl::TryStrToInt(r.text), r.value) << r.text;
  EXPECT_THROW(rtl::StrToInt("abc"), rtl::EConvertError);
  // StrToInt throws EConvertError on bad text, while StrToIntDef returns the given default
  // instead.
  EXPECT_EQ(rtl::StrToIntDef("abc", 7), 7);
  EXPECT_EQ(rtl::TryStrToInt64("4294967296"), 4294967296LL);
  // A sign before the lowest hex value wraps within the word rather than overflowing.
  EXPECT_EQ(rtl::TryStrToInt("-$80000000"), INT32_MIN);
  EXPECT_EQ(rtl::TryStrToInt64("-$8000000000000000"), INT64_MIN);
  EXPECT_EQ(rtl::TryStrToInt64("-$1"), -1);
}

TEST(Rtl, FloatToStrFifteenDigits) {
  EXPECT_EQ(rtl::FloatToStr(1.5), "1.5");
  EXPECT_EQ(rtl::FloatToStr(0), "0");
  EXPECT_EQ(rtl::FloatToStr(1023), "1023");
  // A third shows 15 significant digits.
  EXPECT_EQ(rtl::FloatToStr(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(rtl::FloatToStr(-2.25), "-2.25");
  // Large values switch to exponent form with a capital E and no plus sign.
  EXPECT_EQ(rtl::FloatToStr(1e20), "1E20");
}
