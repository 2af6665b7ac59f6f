#include "engine/TambleCommon.h"

#include "platform/rtl.h"

namespace TambleCommon {

std::string DeleteAll(std::string text, std::string_view sub) {
  if (sub.empty()) return text;
  // Removing an occurrence can join two halves into a new one, so scan again from where
  // the removal happened (everything before it has been searched already and cannot match).
  std::size_t from = 0;
  while (true) {
    const auto p = text.find(sub, from);
    if (p == std::string::npos) return text;
    text.erase(p, sub.size());
    from = p >= sub.size() ? p - sub.size() + 1 : 0;
  }
}

namespace {
inline bool IsDigitAt(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
// Bold, underline, reverse and plain: the formatting bytes that stand alone (colour
// codes carry digits after them).
inline bool IsFormattingByte(char c) { return c == 2 || c == 31 || c == 22 || c == 15; }
}  // namespace

bool HasFormatting(std::string_view text) {
  for (const char c : text)
    if (c == 3 || IsFormattingByte(c)) return true;
  return false;
}

std::string StripColors(std::string_view input) {
  // First the single formatting bytes, then the colour codes of what is left (a code's
  // digits may only become adjacent to it once the formatting bytes between are gone).
  std::string text;
  text.reserve(input.size());
  for (const char c : input)
    if (!IsFormattingByte(c)) text.push_back(c);
  if (text.find('\3') == std::string::npos) return text;

  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != 3) {
      out.push_back(text[i++]);
      continue;
    }
    const std::size_t p = i;
    std::size_t n = 1;
    if (IsDigitAt(text, p + 1)) {
      n = 2;
      std::size_t q = p + 2;
      if ((text[p + 1] == '0' || text[p + 1] == '1') && IsDigitAt(text, p + 2)) {
        n = 3;
        q = p + 3;
      }
      if (q < text.size() && text[q] == ',') {
        ++n;
        if (IsDigitAt(text, q + 1)) {
          ++n;
          if ((text[q + 1] == '0' || text[q + 1] == '1') && IsDigitAt(text, q + 2)) ++n;
        }
      }
    }
    i = p + n;
  }
  return out;
}

std::string OneLine(std::string_view s) {
  return std::string(s.substr(0, s.find_first_of(std::string_view("\r\n\0", 3))));
}

bool IsNumeric(std::string_view text) { return rtl::TryStrToInt(text).has_value(); }

std::vector<std::string> SplitText(std::string_view text, std::size_t maxBytes) {
  std::vector<std::string> parts;
  if (maxBytes == 0) maxBytes = 1;
  while (text.size() > maxBytes) {
    // A blank at maxBytes still ends a part of maxBytes bytes.
    const std::size_t blank = text.rfind(' ', maxBytes);
    if (blank != std::string_view::npos && blank > 0 && blank >= maxBytes - maxBytes / 4) {
      parts.emplace_back(text.substr(0, blank));
      text.remove_prefix(blank + 1);
      continue;
    }
    const std::size_t cut = CharBoundary(text, maxBytes);
    parts.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  if (!text.empty() || parts.empty()) parts.emplace_back(text);
  return parts;
}

void SplitLine(std::string_view Line, TLineParts& Out) {
  Out.Prefix = Out.Command = {};
  Out.Params.clear();
  Out.Trailing = false;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < Line.size() && Line[i] == ' ') ++i;
  };
  auto word = [&] {
    const std::size_t from = i;
    while (i < Line.size() && Line[i] != ' ') ++i;
    return Line.substr(from, i - from);
  };
  skipBlanks();
  if (i < Line.size() && Line[i] == ':') {
    ++i;
    Out.Prefix = word();
    skipBlanks();
  }
  Out.Command = word();
  while (true) {
    skipBlanks();
    if (i >= Line.size()) break;
    if (Line[i] == ':') {
      Out.Params.push_back(Line.substr(i + 1));
      Out.Trailing = true;
      break;
    }
    Out.Params.push_back(word());
  }
}

std::string TLineParts::ParamsFrom(std::size_t i) const {
  std::string r;
  for (; i < Params.size(); ++i) {
    r += ' ';
    r.append(Params[i].data(), Params[i].size());
  }
  return r;
}

}  // namespace TambleCommon
