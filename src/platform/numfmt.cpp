/*
 * Rounds doubles with halves going to the even neighbour and renders them as grouped decimal text.
 * RoundHalfEven pins the floating-point rounding mode around one nearbyint call, and RoundToInt64
 * and RoundTo build on it. FormatN scales the value by a power of ten and rounds once. It then
 * prints the result as an integer and splits, pads and groups its digits, so no exponent form ever
 * reaches the grouping step.
 */
#include "platform/numfmt.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

namespace numfmt {

double RoundHalfEven(double v) {
  // nearbyint follows the current rounding mode; the program never changes
  // it from round-to-nearest-even, but say so explicitly.
  const int old = std::fegetround();
  // The saved mode is put back after the call, so callers never see a change; when the mode is
  // already round-to-nearest, neither set call runs.
  if (old != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(v);
  if (old != FE_TONEAREST) std::fesetround(old);
  return r;
}

int64_t RoundToInt64(double v) {
  const double r = RoundHalfEven(v);
  // NaN is the only value unequal to itself, so it yields 0; 9223372036854775807.0 is 2^63 as a
  // double, so the next test catches every value past the int64 range before the cast.
  if (!(r == r)) return 0;
  if (r >= 9223372036854775807.0) return INT64_MAX;
  if (r <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

double RoundTo(double v, int digits) {
  const double factor = std::pow(10.0, digits);
  // digits is the power of ten to keep: RoundTo(1250, 2) divides by 100 to get 12.5, rounds to the
  // even 12 and multiplies back to 1200.
  return RoundHalfEven(v / factor) * factor;
}

std::string FormatN(double v, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Work on the scaled integer so the grouping never sees exponent forms.
  const long double scaled = std::nearbyint(static_cast<long double>(v) * std::pow(10.0L, decimals));
  const bool neg = scaled < 0;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.0Lf", std::fabs(scaled));
  std::string digits(buf);
  // Padding leaves at least one integer digit: 0.05 with 2 decimals scales to 5, becomes "005",
  // and splits into "0" and "05".
  if (static_cast<int>(digits.size()) <= decimals)
    digits.insert(0, static_cast<std::size_t>(decimals + 1) - digits.size(), '0');
  const std::string intPart = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals));
  const std::string fracPart = digits.substr(digits.size() - static_cast<std::size_t>(decimals));
  std::string grouped;
  const std::size_t n = intPart.size();
  for (std::size_t i = 0; i < n; ++i) {
    grouped += intPart[i];
    const std::size_t left = n - i - 1;
    // A separator follows each digit that still has a nonzero multiple of three digits to its
    // right, so "1234567" becomes "1,234,567".
    if (left > 0 && left % 3 == 0) grouped += kThousandSeparator;
  }
  std::string r;
  // The minus sign is written only when some digit is nonzero, so a value that rounds to zero
  // never reads "-0.00".
  if (neg &&
      (intPart.find_first_not_of('0') != std::string::npos || fracPart.find_first_not_of('0') != std::string::npos))
    r += '-';
  r += grouped;
  if (decimals > 0) {
    r += kDecimalSeparator;
    r += fracPart;
  }
  return r;
}

std::string FormatD(int64_t v) { return std::to_string(v); }

}  // namespace numfmt
