// String support of the machine-information layer: NUL-bounded lengths and
// the character tables built at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace LibStrings {

// Length of the text up to its first NUL, looking at no more than
// `capacity` bytes (the buffer's size); 0 for a null pointer.
std::size_t StrLen(const char* p, std::size_t capacity);
// Shortens s to its first NUL (unchanged when it holds none).
void CutAtNul(std::string& s);

// Character type bits (class 1) of the Western code page.
enum : uint16_t {
  C1_UPPER = 0x0001,
  C1_LOWER = 0x0002,
  C1_DIGIT = 0x0004,
  C1_SPACE = 0x0008,
  C1_PUNCT = 0x0010,
  C1_CNTRL = 0x0020,
  C1_BLANK = 0x0040,
  C1_XDIGIT = 0x0080,
  C1_ALPHA = 0x0100,
};

// Tables of the 256 characters, built by InitializeUnit.
uint16_t CharType(unsigned char c);
unsigned char CharLower(unsigned char c);
unsigned char CharUpper(unsigned char c);
unsigned char CharReverseCase(unsigned char c);

void InitializeUnit();
void FinalizeUnit();

}  // namespace LibStrings
