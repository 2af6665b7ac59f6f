// Date and time values and their text forms with the classic pattern letters.
//
// TDateTime counts days since 1899-12-30 00:00 (the fraction is the time of day).
// Pattern letters (case-insensitive, repeated to choose the form):
//   d dd ddd dddd ddddd dddddd   day, day 2 digits, short/long day name, short/long date format
//   m mm mmm mmmm                month number, 2 digits, short/long month name; m or mm right
//                                after an h/hh means minutes
//   yy yyyy   h hh   n nn   s ss   z zzz   t tt (short/long time format)   c (short date + long time)
//   am/pm a/p ampm (12-hour clock; am/pm and a/p print in the pattern's own letter case)
//   / and : print the date and time separators; "..." and '...' are literal; anything else is copied.
// Names are English. The process-wide settings start as US English and are changed by the client
// at start-up; every conversion without explicit settings uses them.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace datetime {

using TDateTime = double;

struct TFormatSettings {
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM dd, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The process-wide settings (GUI thread).
TFormatSettings& FormatSettings();

struct EConvertError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TDateTime EncodeDate(int year, int month, int day);  // throws EConvertError for an invalid date
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday .. 7 = Saturday

// Local time now. The broken-down local time is computed at most once per second.
TDateTime Now();
TDateTime Date();
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime dt);

std::string FormatDateTime(const std::string& format, TDateTime dt);
std::string FormatDateTime(const std::string& format, TDateTime dt, const TFormatSettings& fs);
std::string DateTimeToStr(TDateTime dt);
std::string DateToStr(TDateTime dt);
std::string TimeToStr(TDateTime dt);

// Reads text written in the short date format (optionally followed by the long or short time
// format). Month and day names are accepted in short or long form, case ignored; a pattern
// without a year takes the current year. Throws EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs);
bool TryStrToDateTime(const std::string& s, TDateTime& out, const TFormatSettings& fs);
// Reads text written in exactly the given pattern.
bool TryParseDateTime(const std::string& s, const std::string& format, TDateTime& out, const TFormatSettings& fs);

}  // namespace datetime
