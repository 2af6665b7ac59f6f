// Small text routines shared by the IRC engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The length of the longest start of text of at most maxBytes bytes that does not end inside
// a UTF-8 character (text of other encodings is cut at maxBytes). Never 0 for a text that has
// bytes and a room of at least one byte: a first character longer than the room is taken whole.
std::size_t CharBoundary(std::string_view text, std::size_t maxBytes);

// The text cut into parts of at most maxBytes bytes each, in order: at the last blank where
// one falls in the last quarter of the room (that blank is left out), else at a UTF-8
// character boundary. A text that fits is one part (an empty text one empty part).
std::vector<std::string> SplitText(std::string_view text, std::size_t maxBytes);

// Clears the holder first, then frees what it held.
template <typename T>
void FreeObject(T*& obj) {
  T* held = obj;
  obj = nullptr;
  delete held;
}

}  // namespace TambleCommon
