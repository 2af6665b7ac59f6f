// Text and number helpers with the classic runtime-library rules the engine and client rely on.
// Strings are byte strings; positions given to Pos/Copy are 1-based.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

// Drops every leading/trailing byte whose code is 32 or lower (NUL included).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// ASCII-only case mapping: bytes >= 128 are left alone.
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
inline char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// ASCII case-insensitive comparison; <0, 0, >0 like strcmp (other bytes by code).
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);

// Case-insensitive equality over the Western (CP1252) code page, the way the
// user's locale compares nicks: ASCII letters, accented Latin-1 letters and
// the CP1252 pairs (Š/š, Œ/œ, Ž/ž, Ÿ/ÿ) match their other case.
unsigned char AnsiFoldChar(unsigned char c);
bool AnsiSameText(std::string_view a, std::string_view b);
std::string AnsiFold(std::string_view s);

// 1-based position of sub in s at or after offset (1-based), 0 when absent.
std::size_t Pos(std::string_view sub, std::string_view s, std::size_t offset = 1);
// Copy(s, index, count): count bytes from 1-based index; out-of-range parts are clamped.
std::string Copy(std::string_view s, std::ptrdiff_t index, std::ptrdiff_t count);
// Delete(s, index, count) in place, 1-based, clamped.
void Delete(std::string& s, std::ptrdiff_t index, std::ptrdiff_t count);

// Integer conversion with the classic Val rules: leading blanks, optional sign,
// decimal digits or hex after "$", "x", "X", "0x" or "0X"; nothing may follow;
// empty text and values outside 32 bits are errors (hex may use all 32 bits).
std::optional<int32_t> TryStrToInt(std::string_view s);
std::optional<int64_t> TryStrToInt64(std::string_view s);
// Throws EConvertError ("'x' is not a valid integer value") on bad text.
int32_t StrToInt(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t def);
std::string IntToStr(int64_t v);

// Text of v with at most 15 significant digits, "." as separator,
// exponent form only for very large or small magnitudes.
std::string FloatToStr(double v);

// Replaces every occurrence of from with to (left to right, no rescanning).
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

struct EConvertError : std::exception {
  explicit EConvertError(std::string m) : msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
  std::string msg;
};

}  // namespace rtl
