#include "engine/TambleCaseMap.h"

#include <array>

#include "platform/rtl.h"

namespace TambleCaseMap {

namespace {

using TTable = std::array<unsigned char, 256>;

constexpr TTable MakeTable(TCaseMapping mapping) {
  TTable t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 32);
  if (mapping != TCaseMapping::Ascii) {
    t['['] = '{';
    t[']'] = '}';
    t['\\'] = '|';
    if (mapping == TCaseMapping::Rfc1459) t['~'] = '^';
  }
  return t;
}

constexpr TTable kTables[] = {MakeTable(TCaseMapping::Rfc1459), MakeTable(TCaseMapping::StrictRfc1459),
                              MakeTable(TCaseMapping::Ascii)};

// The array is indexed by the enumerator's value, so its order must follow TCaseMapping's order.
const TTable& TableOf(TCaseMapping mapping) { return kTables[static_cast<int>(mapping)]; }

}  // namespace

TCaseMapping CaseMappingFromName(std::string_view value) {
  if (rtl::SameText(value, "ascii")) return TCaseMapping::Ascii;
  if (rtl::SameText(value, "strict-rfc1459")) return TCaseMapping::StrictRfc1459;
  // Names are matched ignoring case. Any other name, including an empty one, gives Rfc1459.
  return TCaseMapping::Rfc1459;
}

// For example, ":srv 005 me CASEMAPPING=ascii :are supported" drops ":srv", skips "005" and "me",
// and sets Ascii. When no token is found, it returns false and leaves mapping unchanged.
bool CaseMappingFromIsupport(std::string_view line, TCaseMapping& mapping) {
  // ":server 005 nick TOKEN TOKEN=value ... :are supported by this server": the tokens are
  // the middle parameters, so the search stops at the trailing one.
  if (!line.empty() && line[0] == ':') {
    const auto blank = line.find(' ');
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  }
  constexpr std::string_view key = "CASEMAPPING=";
  while (!line.empty()) {
    const auto blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    if (!word.empty() && word[0] == ':') break;
    if (word.size() >= key.size() && rtl::SameText(word.substr(0, key.size()), key)) {
      mapping = CaseMappingFromName(word.substr(key.size()));
      return true;
    }
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return false;
}

std::string FoldName(std::string_view name, TCaseMapping mapping) {
  const TTable& t = TableOf(mapping);
  std::string r(name);
  for (char& c : r) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return r;
}

bool SameName(std::string_view a, std::string_view b, TCaseMapping mapping) {
  // Each byte folds to exactly one byte, so names of different lengths can never match.
  if (a.size() != b.size()) return false;
  const TTable& t = TableOf(mapping);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (t[static_cast<unsigned char>(a[i])] != t[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

}  // namespace TambleCaseMap
