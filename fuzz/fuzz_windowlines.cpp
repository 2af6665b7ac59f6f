// Server lines into the real main window: every handler the window binds to its engine runs on
// them, in the registration phase or after it, with a FiSH key on the open channel or without,
// with the channel, the private tab or the Status tab active, and with a ban, a kick, a ban list
// or a WHOIS for channels waiting for the server. No message box may open, and all the client
// sends on its own must be single CR LF lines of at most 510 bytes.
//
// Input: one byte of switches (bit 0: #c has a key; 1: registration phase; 2, 3: the Status tab
// or bob's active; 4 to 7: ban, kick, ban list, WHOIS for channels waiting), then server lines
// (each up to and including its LF).
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/windowharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto& h = fuzzsupport::TWindowHarness::Get();
  const uint8_t switches = data[0];
  h.Start(switches);
  if (switches & 2) h.Form()->irc->BeginRegistration();
  // What the operator menu and the WHOIS lookups leave waiting for the server's replies.
  if (switches & 0x10) {
    main_unit::KickBanPending = true;
    main_unit::BanNick = "bob";
    main_unit::BanChannel = "#c";
  }
  if (switches & 0x20) {
    main_unit::KickNick = "bob";
    main_unit::KickChannel = "#c";
    h.Form()->TimerKick->SetEnabled(true);
  }
  for (const auto& w : main_unit::ChatWindows) w->BanListRequested = (switches & 0x40) != 0 && w->Kind == "Channel";
  main_unit::WhoisForChannels = (switches & 0x80) != 0;

  const std::string lines(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t lf = lines.find('\n', start);
    const std::size_t end = lf == std::string::npos ? lines.size() : lf + 1;
    h.ServerLine(lines.substr(start, end - start));
    start = end;
  }
  h.RunTimers();
  h.Settle();
  return 0;
}
