// Feeds arbitrary CTCP request texts through the PRIVMSG path with replies on, and the
// DCC word parser directly. Every reply must be exactly one protocol line.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/tamble.h"
#include "platform/rtl.h"

namespace {

// Drives arbitrary CTCP text through the engine's PRIVMSG handling and checks what comes back.
// Each input builds a fresh TTamble, routes every outgoing line to CheckOneLine, counts the plain
// events with one catch-all lambda, and has the DCC file handler check the name and address it is
// given. It then calls ParseDccRequest and LongIpToDotted directly.
void CheckOneLine(const std::string& wire) {
  if (wire.size() < 2 || wire.compare(wire.size() - 2, 2, "\r\n") != 0) std::abort();
  // The first CR, LF or NUL must be the final CR, so no break or NUL comes earlier.
  if (wire.find_first_of(std::string_view("\r\n\0", 3)) != wire.size() - 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  tamble::TTamble irc;
  irc.IrcOptions.MyNick = "me";
  // Odd input sizes turn replies on and even ones off.
  irc.CtcpOptions.AnswerCtcps = (size & 1) != 0;
  irc.CtcpOptions.TimeReply = "noon";
  irc.CtcpClock = [] { return std::chrono::steady_clock::time_point{}; };
  irc.QuoteSink = CheckOneLine;
  std::size_t events = 0;
  auto count = [&events](auto&&...) { ++events; };
  irc.OnMessageAction = count;
  irc.OnUserCtcp = count;
  irc.OnDccChat = count;
  irc.OnDccFileGet = [&](TObject*, const std::string&, const std::string&, const std::string& address,
                         const std::string& name, const std::string&) {
    if (name.find_first_of("/\\") != std::string::npos) std::abort();
    if (std::count(address.begin(), address.end(), '.') != 3) std::abort();
  };
  irc.OnDccFileGetResume = count;

  // This line has no closing \1; the next sends DCC to a channel.
  irc.ParseLine(":bob!b@h PRIVMSG me :\1" + text);
  irc.ParseLine(":bob!b@h PRIVMSG #c :\1DCC " + text + "\1");

  const tamble::TDccRequest r = tamble::TTamble::ParseDccRequest(text);
  // Together, the fields may not be longer than the text they came from.
  if (r.Head.size() + r.Kind.size() + r.Address.size() + r.Port.size() + r.Fifth.size() + r.Rest.size() > text.size())
    std::abort();
  try {
    const std::string dotted = tamble::TTamble::LongIpToDotted(text);
    if (dotted.size() > 15) std::abort();
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
