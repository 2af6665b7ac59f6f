/*
 * Builds, once at start-up, 256-entry case and character-class tables from the runtime's code-page
 * fold, and measures NUL-bounded lengths. InitializeUnit must run before CharType, CharLower,
 * CharUpper or CharReverseCase, because they index the tables directly. Before that the tables are
 * zero-initialised and answer 0 for every character.
 */
#include "sysinfo/LibStrings.h"

#include <cstring>

#include "platform/rtl.h"
#include "sysinfo/LibUnitVersioning.h"

namespace LibStrings {

namespace {
uint16_t g_types[256];
unsigned char g_lower[256], g_upper[256], g_reverse[256];
bool g_tablesBuilt = false;

const LibUnitVersioning::TUnitVersionInfo kUnitVersion{
    "$URL: LibStrings $", "$Revision: 1671 $", "$Date: 2006-07-24 $", "LIB\\common", "", nullptr};

// Western code page letters outside ASCII: upper-case forms fold onto their
// lower-case partners through the runtime's code-page fold.
bool IsAnsiLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // These extra codes count as letters alongside ASCII; from 0xC0 up, every code is a letter
  // except 0xD7 and 0xF7.
  if (c == 0x83 || c == 0xAA || c == 0xBA || c == 0xDF || c == 0xFF) return true;
  if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F) return true;
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

void BuildTables() {
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    const unsigned char lower = rtl::AnsiFoldChar(c);
    g_lower[i] = lower;
    g_upper[i] = c;
  }
  // Upper case: the character whose fold is c (c itself when none).
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    // When several characters fold to the same lower case, the one with the highest code becomes
    // its upper case, since later passes overwrite earlier ones.
    if (g_lower[i] != c) g_upper[g_lower[i]] = c;
  }
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    uint16_t t = 0;
    const bool letter = IsAnsiLetter(c);
    if (letter) {
      t |= C1_ALPHA;
      // A letter that folds to another character is upper case; one that folds to itself is lower
      // case.
      if (g_lower[i] != c) t |= C1_UPPER;
      else t |= C1_LOWER;
    }
    if (c >= '0' && c <= '9') t |= C1_DIGIT;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) t |= C1_XDIGIT;
    if (c == ' ' || (c >= 9 && c <= 13) || c == 0xA0) t |= C1_SPACE;
    if (c == ' ' || c == '\t' || c == 0xA0) t |= C1_BLANK;
    if (c < 32 || c == 127) t |= C1_CNTRL;
    // Punctuation is whatever is not a letter, digit, space or control character, apart from the
    // five codes listed.
    if (!letter && !(t & (C1_DIGIT | C1_SPACE | C1_CNTRL)) && c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 &&
        c != 0x9D)
      t |= C1_PUNCT;
    g_types[i] = t;
    // Reverse case moves through whichever table changes the character; a character that neither
    // table changes maps to itself.
    if (g_lower[i] != c) g_reverse[i] = g_lower[i];
    else if (g_upper[i] != c) g_reverse[i] = g_upper[i];
    else g_reverse[i] = c;
  }
  g_tablesBuilt = true;
}
}  // namespace

std::size_t StrLen(const char* p, std::size_t capacity) {
  if (!p) return 0;
  // memchr never looks past capacity. "ab\0c" with capacity 4 gives 2, and "abcd" with no NUL
  // gives 4.
  const void* z = std::memchr(p, 0, capacity);
  return z ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : capacity;
}

void CutAtNul(std::string& s) { s.resize(StrLen(s.data(), s.size())); }

uint16_t CharType(unsigned char c) { return g_types[c]; }
unsigned char CharLower(unsigned char c) { return g_lower[c]; }
unsigned char CharUpper(unsigned char c) { return g_upper[c]; }
unsigned char CharReverseCase(unsigned char c) { return g_reverse[c]; }

void InitializeUnit() {
  if (!g_tablesBuilt) BuildTables();
  LibUnitVersioning::RegisterUnitVersionRecord(LibUnitVersioning::MainModule(), kUnitVersion);
}

void FinalizeUnit() { LibUnitVersioning::UnregisterModuleRecords(LibUnitVersioning::MainModule()); }

}  // namespace LibStrings
