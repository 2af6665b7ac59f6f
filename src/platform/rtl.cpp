/*
 * Implements byte-string helpers that follow classic runtime-library rules: blank trimming, ASCII
 * and code-page case folding, 1-based Pos, Copy and Delete, Val-style integer parsing, float text
 * and plain replacement. Case work goes through LowerChar, UpperChar and AnsiFoldChar. Every
 * integer parser funnels into one ParseVal routine that takes the bit width. Positions are 1-based
 * on input and output, with 0 meaning "not found", so they must not be mixed with std::string
 * offsets.
 */
#include "platform/rtl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rtl {

std::string Trim(std::string_view s) {
  // The casts to unsigned char in these loops keep bytes of 128 and above from counting as blank,
  // since those bytes are negative as plain char on many targets.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= 32) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(0, e));
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerChar(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = static_cast<unsigned char>(UpperChar(a[i]));
    const int cb = static_cast<unsigned char>(UpperChar(b[i]));
    // Returns the difference of the upper-cased bytes, not just its sign: "abc" against "ABD"
    // gives 'C' - 'D' = -1.
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  // With an equal common prefix the shorter text sorts first, so "ab" is below "abc".
  return a.size() < b.size() ? -1 : 1;
}

// The length test first skips the byte loop for texts that cannot match.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

unsigned char AnsiFoldChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Codes 0xC0 through 0xDE map to 0xE0 through 0xFE, except 0xD7, which is returned unchanged.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A: return 0x9A;  // Š
    case 0x8C: return 0x9C;  // Œ
    case 0x8E: return 0x9E;  // Ž
    case 0x9F: return 0xFF;  // Ÿ
    default: return c;
  }
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiFoldChar(static_cast<unsigned char>(a[i])) != AnsiFoldChar(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string AnsiFold(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(AnsiFoldChar(static_cast<unsigned char>(c)));
  return r;
}

std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset) {
  // Returns 0 for an empty sub or an offset before 1 or past the end; otherwise the 0-based find
  // result is shifted to 1-based, so Pos("b", "abc") is 2.
  if (offset < 1 || sub.empty() || offset > s.size()) return 0;
  const auto p = s.find(sub, offset - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count) {
  if (index < 1) index = 1;
  // An index below 1 is moved to 1 while count is kept, so Copy("abcdef", -2, 3) is "abc"; substr
  // itself cuts a count that runs past the end.
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return {};
  return std::string(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

void Delete(std::string& s, std::ptrdiff_t index, std::ptrdiff_t count) {
  // Unlike Copy, an index below 1 is not clamped, and the call does nothing; erase trims a count
  // that runs past the end.
  if (index < 1 || count <= 0 || static_cast<std::size_t>(index) > s.size()) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

namespace {
// Parses with Val rules into a 64-bit value; 'bits' limits the magnitude (32 or 64).
std::optional<int64_t> ParseVal(std::string_view s, int bits) {
  // Only the space character is skipped here, so a leading tab makes the text invalid.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  bool hex = false;
  // The sign comes before the hex prefix, so "-$10" parses while "$-10" fails on the '-'.
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text that ends after its sign or prefix, such as "-" or "$", has no digits and is rejected.
  if (i >= s.size()) return std::nullopt;
  // The 128-bit accumulator cannot overflow: v is at most the 64-bit limit before each step, and
  // 16 times that plus 15 still fits.
  unsigned __int128 v = 0;
  const unsigned __int128 hexLimit = bits == 32 ? 0xFFFFFFFFull : 0xFFFFFFFFFFFFFFFFull;
  // A negative decimal may reach one past the positive limit: with 32 bits "-2147483648" is
  // accepted and "2147483648" is not.
  const unsigned __int128 decLimit =
      bits == 32 ? (neg ? 0x80000000ull : 0x7FFFFFFFull) : (neg ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v * (hex ? 16 : 10) + d;
    if (v > (hex ? hexLimit : decLimit)) return std::nullopt;
  }
  // Negating in 128 bits before the cast keeps -9223372036854775808 from overflowing.
  if (!hex) return neg ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v);
  // Hex text fills the whole word: $FFFFFFFF is -1 as a 32-bit integer. A sign negates
  // within the word, so -$80000000 wraps to itself instead of overflowing.
  if (bits == 32) {
    uint32_t w = static_cast<uint32_t>(v);
    if (neg) w = 0u - w;
    return static_cast<int32_t>(w);
  }
  uint64_t w = static_cast<uint64_t>(v);
  if (neg) w = 0ull - w;
  return static_cast<int64_t>(w);
}
}  // namespace

std::optional<int32_t> TryStrToInt(std::string_view s) {
  auto v = ParseVal(s, 32);
  if (!v) return std::nullopt;
  // ParseVal has already limited the value to the 32-bit range, so this narrowing keeps it intact.
  return static_cast<int32_t>(*v);
}

std::optional<int64_t> TryStrToInt64(std::string_view s) { return ParseVal(s, 64); }

int32_t StrToInt(std::string_view s) {
  auto v = TryStrToInt(s);
  if (!v) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return *v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  auto v = TryStrToInt(s);
  return v ? *v : def;
}

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Zero, negative zero included, returns early as "0".
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", v);
  std::string s(buf);
  // Split mantissa and exponent, drop trailing zeros of the fraction.
  std::string mant = s, exp;
  const auto e = s.find('E');
  if (e != std::string::npos) {
    mant = s.substr(0, e);
    exp = s.substr(e + 1);
  }
  // Stripping applies only when a point is present, so an integer mantissa such as "100" keeps its
  // zeros.
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  if (exp.empty()) return mant;
  // Exponent form as the classic runtime writes it: "1E20", "1.5E-7".
  const int ev = std::atoi(exp.c_str());
  return mant + "E" + std::to_string(ev);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at every position without advancing, so the text is returned
  // unchanged.
  if (from.empty()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    const auto p = s.find(from, i);
    if (p == std::string_view::npos) break;
    r.append(s.substr(i, p - i));
    r.append(to);
    // Resuming after the match means replaced text is never searched again: ReplaceAll("aaa",
    // "aa", "a") gives "aa".
    i = p + from.size();
  }
  r.append(s.substr(i));
  return r;
}

}  // namespace rtl
