// Any bytes as server lines, in both phases: nothing may crash or leave the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/TambleCommon.h"
#include "engine/tamble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tamble::TTamble* t = [] {
    auto* c = new tamble::TTamble();
    c->IrcOptions.MyNick = "me";
    c->QuoteSink = [](const std::string&) {};
    c->OnIRCWho = [](TObject*, const std::string&, const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::string&, const std::string&, const std::string&, bool) {};
    return c;
  }();
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Start every input in registration; a welcome (001) inside it moves on to the main parser.
  t->BeginRegistration();
  t->IrcOptions.IgnoreColors = size % 2 == 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    auto end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    t->HandleReceivedLine(input.substr(start, end - start));
    start = end + 1;
  }
  (void)TambleCommon::StripColors(input);
  // Keep the channel list from growing without bound across inputs.
  if (t->Channels().Count() > 64) t->Channels().Clear();
  return 0;
}
