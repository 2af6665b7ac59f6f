// UTF-8 helpers for text that comes from outside in other forms (UTF-16 resources, feeds in
// other encodings, character references), and for cutting text between characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// The replacement character U+FFFD, encoded.
inline constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The length of the longest start of text of at most maxBytes bytes that does not end inside
// a UTF-8 character (text of other encodings is cut at maxBytes). Never 0 for a text that has
// bytes and a room of at least one byte: a first character longer than the room is taken whole.
std::size_t CharBoundary(std::string_view text, std::size_t maxBytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void Append(std::string& out, uint32_t codePoint);

// Text as valid UTF-8: every byte that starts no well-formed sequence (an overlong form, a
// surrogate, anything beyond U+10FFFF, a cut sequence) becomes U+FFFD.
std::string Valid(std::string_view s);

}  // namespace utf8
