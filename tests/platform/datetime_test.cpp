/*
 * Tests the date-time library. It covers day-number encoding and the calendar, format patterns and
 * parsing under a client-style settings object, and the process-wide default settings.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

using namespace datetime;

namespace {

// Both date formats are a month-day-time pattern with '-' as separator. This lets "/" in patterns,
// "ddddd", "dddddd" and "c" be checked against known text.
TFormatSettings ClientSettings() {
  TFormatSettings fs;
  fs.ShortDateFormat = "MMM dd - h:nn am/pm";
  fs.LongDateFormat = "MMM dd - h:nn am/pm";
  fs.DateSeparator = '-';
  return fs;
}

TEST(DateTime, EncodingAndCalendar) {
  // Day 0 is 30 December 1899 and each whole day adds one, so 1 January 1970 is 25569 and one Unix
  // day later is 25570.
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), 25569);
  EXPECT_DOUBLE_EQ(UnixToDateTime(86400), 25570);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 0)), 1172984767);
  // DayOfWeek counts Sunday as 1, so Thursday gives 5.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);  // a Thursday
  TDateTime d;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, d));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, d));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, d));
  int h, m, s, ms;
  DecodeTime(EncodeTime(23, 59, 59, 999), h, m, s, ms);
  // Packing the four parts into one number checks them in a single comparison: 23, 59, 59, 999
  // give 235959999.
  EXPECT_EQ(h * 10000000 + m * 100000 + s * 1000 + ms, 235959999);
}

TEST(DateTime, FormatPatterns) {
  const TFormatSettings fs = ClientSettings();
  const TDateTime t = EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 8);  // Sunday morning
  const TDateTime pm = EncodeDate(2007, 12, 25) + EncodeTime(14, 30, 0, 0);
  const TDateTime noon = EncodeDate(2007, 1, 1) + EncodeTime(12, 0, 0, 0);
  const TDateTime midnight = EncodeDate(2007, 1, 1);
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  };
  const Case cases[] = {
      {"hh:nn", t, "05:06"},
      {"mm-yyyy", t, "03-2007"},    // log file month
      {"hh:mm:ss", t, "05:06:07"},  // mm after hh is minutes
      {"dddd, MMMM dd, yyyy - hh:mm:ss", t, "Sunday, March 04, 2007 - 05:06:07"},
      {"dddd, dd mmmm yyyy - hh:nn:ss", pm, "Tuesday, 25 December 2007 - 14:30:00"},
      {"MMM dd - h:nn am/pm", pm, "Dec 25 - 2:30 pm"},
      {"MMM dd - h:nn AM/PM", t, "Mar 04 - 5:06 AM"},
      {"h:nn am/pm", noon, "12:00 pm"},
      {"h:nn am/pm", midnight, "12:00 am"},
      {"h a/p", pm, "2 p"},
      {"h ampm", t, "5 AM"},
      {"dddddd - hh:nn:ss", pm, "Dec 25 - 2:30 pm - 14:30:00"},  // long date format
      {"ddddd", t, "Mar 04 - 5:06 am"},
      {"d/m/yy", t, "4-3-07"},  // date separator "-"
      {"ddd d mmm", t, "Sun 4 Mar"},
      {"s.zzz", t, "7.008"},
      {"'hh' \"nn\" hh", t, "hh nn 05"},  // quoted text is literal
      {"c", midnight, "Jan 01 - 12:00 am"},
  };
  // The format is printed on failure so the failing case can be found.
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value, fs), c.expected) << c.format;
}

TEST(DateTime, ReadsTheClientDateFormat) {
  const TFormatSettings fs = ClientSettings();
  int y, m, d;
  // The parsed texts carry no year, so each result is compared with the current year taken here.
  DecodeDate(Now(), y, m, d);
  struct Case {
    const char* text;
    bool ok;
    int month, day, hour, minute;
  };
  const Case cases[] = {
      {"Dec 25 - 2:30 pm", true, 12, 25, 14, 30},
      {"dec 25 - 2:30 PM", true, 12, 25, 14, 30},
      {"March 04 - 12:05 am", true, 3, 4, 0, 5},
      {"Jan 01 - 12:00 pm", true, 1, 1, 12, 0},
      {"Feb 30 - 1:00 pm", false, 0, 0, 0, 0},
      {"Dec 25 - 13:30 pm", false, 0, 0, 0, 0},
      {"Foo 25 - 2:30 pm", false, 0, 0, 0, 0},
      {"Dec 25 - 2:30 pm trailing", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = 0;
    // ASSERT stops at the first case whose success flag differs, so the decoding below never reads
    // a value that failed to parse.
    ASSERT_EQ(TryStrToDateTime(c.text, v, fs), c.ok) << c.text;
    if (!c.ok) continue;
    int yy, mm, dd, h, n, s, ms;
    DecodeDate(v, yy, mm, dd);
    DecodeTime(v, h, n, s, ms);
    EXPECT_EQ(yy, y) << c.text;
    EXPECT_EQ(mm, c.month) << c.text;
    EXPECT_EQ(dd, c.day) << c.text;
    EXPECT_EQ(h, c.hour) << c.text;
    EXPECT_EQ(n, c.minute) << c.text;
  }
  EXPECT_THROW(StrToDateTime("nonsense", fs), EConvertError);
  // What the formatter writes, the reader reads back.
  const TDateTime v = EncodeDate(y, 7, 9) + EncodeTime(23, 59, 0, 0);
  // "ddddd" writes the short date format, which has no seconds, so 23:59:00 is chosen to make the
  // round trip exact.
  EXPECT_DOUBLE_EQ(StrToDateTime(FormatDateTime("ddddd", v, fs), fs), v);
}

TEST(DateTime, DefaultsAreProcessWide) {
  // FormatSettings() returns the process-wide settings that DateToStr uses, so they are saved and
  // put back to keep the change from reaching other tests.
  TFormatSettings saved = FormatSettings();
  FormatSettings() = ClientSettings();
  EXPECT_EQ(DateToStr(EncodeDate(2007, 3, 4) + EncodeTime(17, 0, 0, 0)), "Mar 04 - 5:00 pm");
  FormatSettings() = saved;
  EXPECT_EQ(DateToStr(EncodeDate(2007, 3, 4)), "3/4/2007");
}

}  // namespace
