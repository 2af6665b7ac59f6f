/*
 * Converts between TDateTime day counts and calendar fields, text and Unix seconds. Encoding and
 * decoding go through a Gregorian day-number pair offset by kEpochDays. Split separates a value
 * into day and millisecond parts for every decoder. TFormatTokens reads pattern letters for both
 * TFormatter, which builds text, and TParser, which stores fields as it reads and checks their
 * ranges only in Result. The overloads without settings use the single instance from
 * FormatSettings, and Now caches the local broken-down time per second under a mutex.
 */
#include "platform/datetime.h"

#include <time.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace datetime {

namespace {

constexpr double kMSecsPerDay = 86400000.0;

// Gives the day number of a civil date, counted from a fixed origin; only differences are used
// (see kEpochDays). The year is shifted to start in March (y -= m <= 2) so a leap day falls at the
// end of the year, and doy counts from March 1: m = 3, d = 1 gives 0 and m = 2, d = 29 gives 365.
// era splits the count into 400-year cycles of 146097 days, rounding toward minus infinity for
// negative years.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverts DaysFromCivil: z goes back to a day of the 400-year era (doe), then to a year of era, a
// March-based day of year and a month index mp (0 = March). The month and year are then moved back
// to January-based, so CivilFromDays(DaysFromCivil(y, m, d)) gives y, m, d again.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Day number of 1899-12-30, TDateTime's day 0; subtracting it makes 1899-12-30 encode to 0 and
// 1900-01-01 to 2.
const int64_t kEpochDays = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12; TryEncodeDate checks the month before calling this.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Whole milliseconds of the day and the day number of a value.
void Split(TDateTime dt, int64_t& day, int64_t& msec) {
  // The day is truncated toward zero and the time is the magnitude of the fraction, so a negative
  // value carries its time as a positive offset: -1.25 gives day -1 and 21600000 ms (06:00), not
  // day -2 at 18:00.
  day = static_cast<int64_t>(std::trunc(dt));
  msec = std::llround(std::fabs(dt - std::trunc(dt)) * kMSecsPerDay);
  // Rounding a fraction just under 1 can give a full day of milliseconds; clamping keeps
  // DecodeTime below hour 24.
  if (msec >= 86400000) msec = 86399999;
}

char Up(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// An empty what never matches, so empty settings names or AM/PM strings cannot match at every
// position.
bool StartsWithNoCase(const std::string& s, std::size_t at, const std::string& what) {
  if (what.empty() || at + what.size() > s.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(what[i])))
      return false;
  return true;
}

// Steps through a date/time format: Next takes one character and gives its token letter
// (upper-cased; an 'M' right after an hour field reads as 'N', minutes); Count then takes
// the rest of the run of that same character and says how long the run was.
struct TFormatTokens {
  const std::string& fmt;
  // Index of the next unread pattern character; TFormatter and TParser also move it themselves
  // past multi-character markers and quoted text.
  std::size_t p = 0;
  // The exact character Count repeats on, so "Mm" is two runs of one, not one run of two.
  char starter = 0;
  // Non-letters do not reset this, so in "h:m" the m still follows the hour and reads as minutes.
  char lastToken = ' ';

  bool AtEnd() const { return p >= fmt.size(); }
  char Next() {
    starter = fmt[p++];
    char token = Up(starter);
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    return token;
  }
  int Count() {
    int c = 1;
    while (p < fmt.size() && fmt[p] == starter) {
      ++p;
      ++c;
    }
    return c;
  }
};

// ---- formatting ----

struct TFormatter {
  const TFormatSettings& fs;
  TDateTime dt;
  std::string out;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, sec = 0, msec = 0;
  bool haveDate = false, haveTime = false;

  // Decodes on first use only, so a pattern without date letters never decodes the date and later
  // fields reuse the cached values.
  void GetDate() {
    if (!haveDate) {
      DecodeDate(dt, year, month, day);
      haveDate = true;
    }
  }
  void GetTime() {
    if (!haveTime) {
      DecodeTime(dt, hour, minute, sec, msec);
      haveTime = true;
    }
  }
  // Zero-pads to digits: Number(7, 2) gives "07" and Number(7, 1) gives "7"; wider numbers are not
  // cut, so Number(2024, 2) stays "2024".
  void Number(int n, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", digits, n);
    out += buf;
  }

  // level counts nested expansions of settings formats (ddddd, dddddd, t, tt, c). At level 2
  // nothing is written, so an expansion found inside an expansion prints nothing and a settings
  // format naming itself cannot recurse without end.
  void Append(const std::string& fmt, int level) {
    if (level >= 2) return;
    // Once set, use12 stays on for every later hour field at this level.
    bool use12 = false;
    TFormatTokens f{fmt};
    while (!f.AtEnd()) {
      const char token = f.Next();
      const char starter = f.starter;
      switch (token) {
        case 'Y': {
          const int c = f.Count();
          GetDate();
          // One or two y print the last two digits (2024 gives "24"); three or more print four
          // digits.
          if (c <= 2) Number(year % 100, 2);
          else Number(year, 4);
          break;
        }
        case 'M': {
          const int c = f.Count();
          GetDate();
          // m and mm print 3 and 03; mmm and mmmm index the settings names by month - 1.
          if (c <= 2) Number(month, c);
          else if (c == 3) out += fs.ShortMonthNames[month - 1];
          else out += fs.LongMonthNames[month - 1];
          break;
        }
        case 'D': {
          const int c = f.Count();
          if (c <= 2) {
            GetDate();
            Number(day, c);
          } else if (c == 3) {
            // DayOfWeek gives 1..7 with 1 = Sunday, the order of the day-name arrays.
            out += fs.ShortDayNames[DayOfWeek(dt) - 1];
          } else if (c == 4) {
            out += fs.LongDayNames[DayOfWeek(dt) - 1];
          } else if (c == 5) {
            Append(fs.ShortDateFormat, level + 1);
          } else {
            Append(fs.LongDateFormat, level + 1);
          }
          break;
        }
        case 'H': {
          int c = f.Count();
          GetTime();
          // A 12-hour clock when an am/pm marker follows before the next hour field.
          bool quoted = false;
          // The scan starts after the hour run, skips quoted text and stops at the first unquoted
          // a/A or h/H. Only an a/A that begins one of the three markers switches to 12 hours, so
          // "h:nn aaaa" stays 24-hour.
          for (std::size_t q = f.p; q < fmt.size(); ++q) {
            const char ch = fmt[q];
            if (ch == '\'' || ch == '"') {
              quoted = !quoted;
            } else if (!quoted && (ch == 'A' || ch == 'a')) {
              if (StartsWithNoCase(fmt, q, "am/pm") || StartsWithNoCase(fmt, q, "a/p") ||
                  StartsWithNoCase(fmt, q, "ampm"))
                use12 = true;
              break;
            } else if (!quoted && (ch == 'H' || ch == 'h')) {
              break;
            }
          }
          int h = hour;
          // 0 becomes 12 and 13..23 become 1..11, so 00:30 prints 12 and 15:00 prints 3.
          if (use12) {
            if (h == 0) h = 12;
            else if (h > 12) h -= 12;
          }
          // Longer runs pad to two digits only: hour 9 under "hhh" prints "09".
          if (c > 2) c = 2;
          Number(h, c);
          break;
        }
        case 'N': {
          int c = f.Count();
          GetTime();
          if (c > 2) c = 2;
          Number(minute, c);
          break;
        }
        case 'S': {
          int c = f.Count();
          GetTime();
          if (c > 2) c = 2;
          Number(sec, c);
          break;
        }
        case 'Z': {
          int c = f.Count();
          GetTime();
          // zzz pads to three digits (5 ms prints "005"); z prints "5".
          if (c > 3) c = 3;
          Number(msec, c);
          break;
        }
        case 'T': {
          const int c = f.Count();
          Append(c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, level + 1);
          break;
        }
        case 'C': {
          f.Count();
          Append(fs.ShortDateFormat, level + 1);
          GetTime();
          // A value whose hour, minute and second are all 0 prints the date alone, even with
          // nonzero milliseconds; 45000.0 gives just the short date.
          if (hour != 0 || minute != 0 || sec != 0) {
            out += ' ';
            Append(fs.LongTimeFormat, level + 1);
          }
          break;
        }
        case 'A': {
          GetTime();
          // Count is not used here: at is the 'a' just read, and each branch moves f.p past its
          // whole marker itself.
          const std::size_t at = f.p - 1;
          if (StartsWithNoCase(fmt, at, "am/pm")) {
            // The text comes from the pattern: at + 3 is the "pm" half of "am/pm", so "AM/PM" at
            // 15:00 writes "PM" and "am/pm" writes "pm".
            out += hour >= 12 ? fmt.substr(at + 3, 2) : fmt.substr(at, 2);
            f.p = at + 5;
            use12 = true;
          } else if (StartsWithNoCase(fmt, at, "a/p")) {
            // "a/p" works the same way: 9:00 writes the pattern's 'a', 21:00 its 'p'.
            out += hour >= 12 ? fmt.substr(at + 2, 1) : fmt.substr(at, 1);
            f.p = at + 3;
            use12 = true;
          } else if (StartsWithNoCase(fmt, at, "ampm")) {
            out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
            f.p = at + 4;
            use12 = true;
          } else if (StartsWithNoCase(fmt, at, "aaaa")) {
            out += fs.LongDayNames[DayOfWeek(dt) - 1];
            f.p = at + 4;
          } else if (StartsWithNoCase(fmt, at, "aaa")) {
            out += fs.ShortDayNames[DayOfWeek(dt) - 1];
            f.p = at + 3;
          } else {
            // A lone a that begins no marker is copied as written.
            out += starter;
          }
          break;
        }
        case '/': out += fs.DateSeparator; break;
        case ':': out += fs.TimeSeparator; break;
        case '\'':
        case '"': {
          const auto close = fmt.find(starter, f.p);
          // An unclosed quote copies the rest of the pattern.
          if (close == std::string::npos) {
            out += fmt.substr(f.p);
            f.p = fmt.size();
          } else {
            out += fmt.substr(f.p, close - f.p);
            f.p = close + 1;
          }
          break;
        }
        // Any character without a token, including letters with no meaning such as 'q', is copied;
        // a run is copied one character per pass.
        default: out += starter;
      }
    }
  }
};

// ---- parsing ----

struct TParser {
  const TFormatSettings& fs;
  const std::string& s;
  std::size_t i = 0;
  // -1 marks a field the text did not give; Result fills those with defaults.
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, sec = -1, msec = -1;
  int ampm = -1;  // 0 am, 1 pm
  // Records that a date or time letter was read; a pattern with neither fails in Result.
  bool anyDate = false, anyTime = false;
  // Digits actually read for the year, so Result windows a two-digit year even under yyyy.
  int yearDigits = 0;

  void SkipBlanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Skips blanks, reads at most maxDigits digits and fails when none were read: with 2, "123"
  // reads 12 and leaves 3 for the next field. v is set to 0 even on failure.
  bool ReadNumber(int maxDigits, int& v, int* digits = nullptr) {
    SkipBlanks();
    std::size_t start = i;
    v = 0;
    while (i < s.size() && i - start < static_cast<std::size_t>(maxDigits) &&
           std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i] - '0');
      ++i;
    }
    if (digits) *digits = static_cast<int>(i - start);
    return i > start;
  }
  // Index of the longest name matching at the current position, or -1.
  template <std::size_t N>
  int ReadName(const std::array<std::string, N>& a, const std::array<std::string, N>& b) {
    SkipBlanks();
    int best = -1;
    std::size_t bestLen = 0;
    for (std::size_t k = 0; k < N; ++k) {
      for (const auto* name : {&a[k], &b[k]})
        if (name->size() > bestLen && StartsWithNoCase(s, i, *name)) {
          best = static_cast<int>(k);
          bestLen = name->size();
        }
    }
    i += bestLen;
    return best;
  }
  // Does not skip blanks; callers that allow them call SkipBlanks first.
  bool Literal(const std::string& text) {
    if (!StartsWithNoCase(s, i, text)) return false;
    i += text.size();
    return true;
  }

  // Walks pattern and text together and returns false at the first mismatch; values are only
  // stored here and range-checked in Result. level limits nested settings formats as in
  // TFormatter::Append.
  bool Parse(const std::string& fmt, int level) {
    if (level >= 2) return true;
    TFormatTokens f{fmt};
    while (!f.AtEnd()) {
      const char token = f.Next();
      const char starter = f.starter;
      switch (token) {
        case 'Y': {
          f.Count();
          anyDate = true;
          // Any y run reads up to four digits, so "yy" still accepts "2024".
          if (!ReadNumber(4, year, &yearDigits)) return false;
          break;
        }
        case 'M': {
          const int c = f.Count();
          anyDate = true;
          if (c <= 2) {
            if (!ReadNumber(2, month)) return false;
          } else {
            const int k = ReadName(fs.LongMonthNames, fs.ShortMonthNames);
            if (k < 0) return false;
            month = k + 1;
          }
          break;
        }
        case 'D': {
          const int c = f.Count();
          if (c <= 2) {
            anyDate = true;
            if (!ReadNumber(2, day)) return false;
          } else if (c <= 4) {
            // Day names are consumed but not checked against the date.
            if (ReadName(fs.LongDayNames, fs.ShortDayNames) < 0) return false;
          } else if (!Parse(c == 5 ? fs.ShortDateFormat : fs.LongDateFormat, level + 1)) {
            return false;
          }
          break;
        }
        case 'H':
          f.Count();
          anyTime = true;
          if (!ReadNumber(2, hour)) return false;
          break;
        case 'N':
          f.Count();
          anyTime = true;
          if (!ReadNumber(2, minute)) return false;
          break;
        case 'S':
          f.Count();
          anyTime = true;
          if (!ReadNumber(2, sec)) return false;
          break;
        case 'Z':
          f.Count();
          anyTime = true;
          if (!ReadNumber(3, msec)) return false;
          break;
        case 'T': {
          const int c = f.Count();
          if (!Parse(c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, level + 1)) return false;
          break;
        }
        case 'C':
          f.Count();
          if (!Parse(fs.ShortDateFormat, level + 1)) return false;
          SkipBlanks();
          // The time after a c date is optional: it is parsed only if text remains after the
          // blanks.
          if (i < s.size() && !Parse(fs.LongTimeFormat, level + 1)) return false;
          break;
        case 'A': {
          const std::size_t at = f.p - 1;
          SkipBlanks();
          // Markers in the text are matched case-insensitively, am before pm: under "a/p" the text
          // "P" sets pm.
          if (StartsWithNoCase(fmt, at, "am/pm") || StartsWithNoCase(fmt, at, "a/p")) {
            const bool full = StartsWithNoCase(fmt, at, "am/pm");
            f.p = at + (full ? 5 : 3);
            const std::string am = full ? "am" : "a", pm = full ? "pm" : "p";
            if (Literal(am)) ampm = 0;
            else if (Literal(pm)) ampm = 1;
            else return false;
          } else if (StartsWithNoCase(fmt, at, "ampm")) {
            f.p = at + 4;
            if (Literal(fs.TimeAMString)) ampm = 0;
            else if (Literal(fs.TimePMString)) ampm = 1;
            else return false;
          } else if (StartsWithNoCase(fmt, at, "aaaa") || StartsWithNoCase(fmt, at, "aaa")) {
            f.p = at + (StartsWithNoCase(fmt, at, "aaaa") ? 4 : 3);
            if (ReadName(fs.LongDayNames, fs.ShortDayNames) < 0) return false;
          } else if (!Literal(std::string(1, starter))) {
            return false;
          }
          break;
        }
        case '/':
          SkipBlanks();
          // The text must hold exactly the settings separator; a '/' in the text is rejected when
          // DateSeparator differs.
          if (i >= s.size() || s[i] != fs.DateSeparator) return false;
          ++i;
          break;
        case ':':
          SkipBlanks();
          if (i >= s.size() || s[i] != fs.TimeSeparator) return false;
          ++i;
          break;
        case '\'':
        case '"': {
          const auto close = fmt.find(starter, f.p);
          const std::string lit = fmt.substr(f.p, close == std::string::npos ? std::string::npos : close - f.p);
          f.p = close == std::string::npos ? fmt.size() : close + 1;
          if (!Literal(lit)) return false;
          break;
        }
        // A blank in the pattern accepts any number of blanks, including none.
        case ' ':
        case '\t': SkipBlanks(); break;
        default:
          SkipBlanks();
          // token is already upper-cased, so letters in the text match regardless of case.
          if (i >= s.size() || Up(s[i]) != token) return false;
          ++i;
      }
    }
    return true;
  }

  bool Result(TDateTime& out) {
    SkipBlanks();
    // The whole text must be consumed, trailing blanks aside.
    if (i != s.size() || (!anyDate && !anyTime)) return false;
    TDateTime d = 0, t = 0;
    if (anyDate) {
      int cy, cm, cd;
      DecodeDate(Now(), cy, cm, cd);
      int y = year < 0 ? cy : year;
      if (year >= 0 && yearDigits <= 2) {
        // Two-digit years land in the 100 years starting 50 before the current year: in 2024 the
        // window starts at 1974, "30" becomes 2030 and "80" becomes 1980.
        const int window = cy - 50;
        y = window - window % 100 + year;
        if (y < window) y += 100;
      }
      // A missing month or day becomes 1 and a missing year the current year; an impossible date
      // such as 2/30 fails here.
      if (!TryEncodeDate(y, month < 0 ? 1 : month, day < 0 ? 1 : day, d)) return false;
    }
    int h = hour < 0 ? 0 : hour;
    if (ampm >= 0) {
      // With an am/pm marker the hour must be 1..12: 12 am becomes 0, 1 pm becomes 13, 12 pm stays
      // 12.
      if (h < 1 || h > 12) return false;
      if (ampm == 0 && h == 12) h = 0;
      else if (ampm == 1 && h != 12) h += 12;
    }
    if (!TryEncodeTime(h, minute < 0 ? 0 : minute, sec < 0 ? 0 : sec, msec < 0 ? 0 : msec, t)) return false;
    // Follows Split's sign rule: day -1 at 06:00 becomes -1.25. Time-only text yields a value on
    // day 0.
    out = d < 0 ? d - t : d + t;
    return true;
  }
};

}  // namespace

// Created on first call and returned by reference, so a change is seen by every later conversion
// without explicit settings.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  // Only years 1..9999 are accepted; the day limit follows month and leap year.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDays);
  return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  // Gives a fraction of a day: 12:00 gives 0.5 and 06:00 gives 0.25.
  out = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  int64_t d, ms;
  Split(dt, d, ms);
  CivilFromDays(d + kEpochDays, year, month, day);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  int64_t d, ms;
  Split(dt, d, ms);
  // Split keeps ms at 0..86399999, so hour stays 0..23.
  hour = static_cast<int>(ms / 3600000);
  min = static_cast<int>(ms / 60000 % 60);
  sec = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
  int64_t d, ms;
  Split(dt, d, ms);
  // Day 0 (1899-12-30) was a Saturday.
  const int64_t w = ((d + 6) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>(w) + 1;
}

// The clock is read before the lock. The broken-down local time is recomputed only when the second
// differs from the cached one, and the truncated milliseconds of tv_nsec are added to the cached
// value.
TDateTime Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  static std::mutex lock;
  static time_t cachedSec = -1;
  static TDateTime cachedBase = 0;
  TDateTime base;
  {
    std::lock_guard<std::mutex> g(lock);
    if (ts.tv_sec != cachedSec) {
      struct tm tm {};
      localtime_r(&ts.tv_sec, &tm);
      TDateTime d = 0, t = 0;
      TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d);
      // A leap second reported as 60 is clamped to 59 so TryEncodeTime accepts it.
      TryEncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, t);
      cachedSec = ts.tv_sec;
      cachedBase = d + t;
    }
    base = cachedBase;
  }
  return base + (ts.tv_nsec / 1000000) / kMSecsPerDay;
}

// Truncation drops the time and keeps the day.
TDateTime Date() { return std::trunc(Now()); }

// 25569 is the TDateTime of 1970-01-01, so 0 seconds gives 25569.0 and 86400 gives 25570.0.
TDateTime UnixToDateTime(int64_t seconds) { return static_cast<double>(seconds) / 86400.0 + 25569.0; }

// Rounds to the nearest second, so fractions of a second are lost in a round trip.
int64_t DateTimeToUnix(TDateTime dt) { return std::llround((dt - 25569.0) * 86400.0); }

std::string FormatDateTime(const std::string& format, TDateTime dt, const TFormatSettings& fs) {
  TFormatter f{fs, dt, {}};
  // An empty pattern prints as "c": the short date, plus the long time unless the time is
  // 00:00:00.
  f.Append(format.empty() ? std::string("C") : format, 0);
  return f.out;
}

std::string FormatDateTime(const std::string& format, TDateTime dt) {
  return FormatDateTime(format, dt, FormatSettings());
}

// "c", "ddddd" and "tt" expand to the combined form, the short date format and the long time
// format.
std::string DateTimeToStr(TDateTime dt) { return FormatDateTime("c", dt); }
std::string DateToStr(TDateTime dt) { return FormatDateTime("ddddd", dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime("tt", dt); }

bool TryParseDateTime(const std::string& s, const std::string& format, TDateTime& out, const TFormatSettings& fs) {
  TParser p{fs, s};
  // Each call gets a fresh parser, and out is written only when Result succeeds.
  return p.Parse(format, 0) && p.Result(out);
}

bool TryStrToDateTime(const std::string& s, TDateTime& out, const TFormatSettings& fs) {
  // Tries the five patterns in order and takes the first that reads the whole text, so a date with
  // a long time is tried before one with a short time, and time-only text reaches the last two.
  // Each try starts afresh, so a partial match leaves nothing behind.
  for (const std::string& f :
       {fs.ShortDateFormat + " " + fs.LongTimeFormat, fs.ShortDateFormat + " " + fs.ShortTimeFormat, fs.ShortDateFormat,
        fs.LongTimeFormat, fs.ShortTimeFormat})
    if (TryParseDateTime(s, f, out, fs)) return true;
  return false;
}

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(s, r, fs)) throw EConvertError("'" + s + "' is not a valid date and time");
  return r;
}

TDateTime StrToDateTime(const std::string& s) { return StrToDateTime(s, FormatSettings()); }

}  // namespace datetime
