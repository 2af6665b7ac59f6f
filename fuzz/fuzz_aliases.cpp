// Typed lines through the real main window's input line with an alias table: aliases (one line
// or a block), "$chan" and "$age(...)" expanded, and the slash commands they run. No message box
// may open, everything sent must be single CR LF lines, messages to the open conversations fit
// one line as the server relays them, and an age is always a whole number of years.
//
// Input: one byte of switches (bit 0: #c has a key; 1: "/" before the typed line; 2, 3: the
// Status tab or bob's active), then the alias table's lines and, last, the typed line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/aliases.h"
#include "client/uCommon.h"
#include "support/windowharness.h"

namespace {

using fuzzsupport::Fail;

// A byte of a number as text: digits, sign, point, exponent, and the letters of "NAN" and "INF".
bool NumberByte(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) ||
         std::string_view(".+-EeNnAaIiFf").find(c) != std::string_view::npos;
}

// Every "Years" in Line that follows a word of its own follows a whole number, not a sign,
// fraction, exponent or "NAN".
void WholeYears(const std::string& Line) {
  for (std::size_t at = Line.find(" Years"); at != std::string::npos; at = Line.find(" Years", at + 1)) {
    std::size_t from = at;
    while (from > 0 && NumberByte(Line[from - 1])) --from;
    const std::string number = Line.substr(from, at - from);
    const bool word = from == 0 || Line[from - 1] == ' ' || Line[from - 1] == ':';
    if (number.empty() || (word && number.find_first_not_of("0123456789") != std::string::npos))
      Fail("an age is no whole number of years", Line);
  }
}

// Whether the ages in what is sent can be told from the input's own text: the input has no "Y"
// (so every "Years" sent comes from an age; no tab caption has one either), and no "$age("
// follows a byte a number could take in or the end of another one (a moment that cannot be
// read is replaced by its text, which may end in such bytes).
bool AgesStandOut(const std::string& Text) {
  if (Text.find('Y') != std::string::npos) return false;
  for (std::size_t at = Text.find("$age("); at != std::string::npos; at = Text.find("$age(", at + 1))
    if (at > 0 && (NumberByte(Text[at - 1]) || Text[at - 1] == ')')) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& h = fuzzsupport::TWindowHarness::Get();
  const uint8_t switches = data[0];
  h.Start(switches);

  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> table;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    table.push_back(text.substr(start, lf - start));
  const std::string typed = ((switches & 2) ? "/" : "") + text.substr(start);

  aliases::frm_aliases->memo_aliases->SetLines(table);
  h.Form()->SendInputLine(typed);
  h.RunTimers();
  const std::vector<std::string> sent = h.Settle();
  h.CheckRelayedFit(sent);
  // The input line and the table drop NUL and turn CR into a blank before anything is expanded.
  if (AgesStandOut(uCommon::CleanOwnText(text)))
    for (const auto& line : sent) WholeYears(line);
  return 0;
}
