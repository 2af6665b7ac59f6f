// Small text routines shared by the IRC engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace TambleCommon {

// Removes bold (2), underline (31), reverse (22), plain (15) and colour codes (3 with
// its numbers); italics (29) stay.
std::string StripColors(std::string_view text);
// True when text holds anything StripColors would remove.
bool HasFormatting(std::string_view text);

// True when the whole text reads as an integer under the classic Val rules.
bool IsNumeric(std::string_view text);

// Removes every occurrence of sub, searching again from the start after each removal.
std::string DeleteAll(std::string text, std::string_view sub);

// Text up to its first CR, LF or NUL: one protocol line can never become two.
std::string OneLine(std::string_view s);

// Where a text of at most maxBytes bytes may end (platform/utf8.h).
using utf8::CharBoundary;

// The text cut into parts of at most maxBytes bytes each, in order: at the last blank where
// one falls in the last quarter of the room (that blank is left out), else at a UTF-8
// character boundary. A text that fits is one part (an empty text one empty part).
std::vector<std::string> SplitText(std::string_view text, std::size_t maxBytes);

// One protocol line split as the protocol splits it: an optional ":prefix", the command, and
// its parameters, separated by blanks; a parameter that begins with ":" is the last one and
// runs to the end of the line (a trailing parameter is a parameter like any other). The parts
// are views into the line.
struct TLineParts {
  std::string_view Prefix, Command;
  std::vector<std::string_view> Params;
  // The last parameter came after " :" (it may hold blanks, or be empty).
  bool Trailing = false;
  std::string_view Param(std::size_t i) const { return i < Params.size() ? Params[i] : std::string_view(); }
  // The parameters from the i'th on, each with one blank in front.
  std::string ParamsFrom(std::size_t i) const;
};
// Splits Line into Out (whose vector keeps its capacity from line to line).
void SplitLine(std::string_view Line, TLineParts& Out);

// Clears the holder first, then frees what it held.
template <typename T>
void FreeObject(T*& obj) {
  T* held = obj;
  obj = nullptr;
  delete held;
}

}  // namespace TambleCommon
