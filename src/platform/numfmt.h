// Number texts in the classic Format styles: "%n" with thousands separators,
// and decimal rounding the way the classic math unit does it.
#pragma once

#include <cstdint>
#include <string>

namespace numfmt {

// Separators used by the "%n" style (the program's fixed English locale).
inline constexpr char kThousandSeparator = ',';
inline constexpr char kDecimalSeparator = '.';

// Round to the nearest integer, halves to the even neighbour (the FPU default).
double RoundHalfEven(double v);
int64_t RoundToInt64(double v);

// RoundTo(v, digits): v rounded to a multiple of 10^digits, halves to even
// (RoundTo(2.394, -2) is 2.39; RoundTo(2.5, 0) is 2).
double RoundTo(double v, int digits);

// FormatN(v, decimals): the "%1.<decimals>n" text: digits grouped by three
// with the thousands separator, exactly `decimals` digits after the decimal
// separator, halves to even (FormatN(1023.999, 0) is "1,024").
std::string FormatN(double v, int decimals);

// The "%d" text of a whole number.
std::string FormatD(int64_t v);

}  // namespace numfmt
