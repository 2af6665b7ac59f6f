// The real main window of the client, offscreen, in a private working folder, connected through
// its engine to a scripted IRC server on loopback. A fuzzer brings it to the same state before
// each input, hands it server lines or typed lines, and settles: every byte the client sent is
// read back and checked, and any message box fails the run.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "client/main.h"
#include "support/fuzzsupport.h"

namespace fuzzsupport {

class TWindowHarness {
 public:
  // The harness of the program, started at first use.
  static TWindowHarness& Get();

  main_unit::Tfrm_main* Form() const { return main_unit::frm_main; }

  // Before each input: connected and registered as "me"; every conversation closed and the
  // window's pending state dropped; then channel #c open with its names (FiSH key "fuzzkey"
  // when Keyed) and a private tab with bob, #c active. Settles at the end.
  void Reset(bool Keyed);
  // Reset as the low bits of a fuzzer's switch byte say: bit 0 keys #c; bit 2 makes the Status
  // tab active, else bit 3 bob's.
  void Start(uint8_t Switches);
  // One server line, its line end included, through the engine as the socket hands it over.
  void ServerLine(const std::string& Line);
  // What the window's timers do next: the connect timer's rejoin and the kick timer's kick.
  void RunTimers();
  // Sends a fence through the engine and reads the server side until it arrives, checking
  // every byte on the way; returns the lines the client sent before the fence.
  std::vector<std::string> Settle();
  // Messages and notices to #c and bob among Sent fit one line as the server relays them, with
  // the own prefix in front.
  void CheckRelayedFit(const std::vector<std::string>& Sent) const;
  // Writes a setting of settings.qcf through the INI writer (only when it changes).
  void Setting(const std::string& Section, const std::string& Key, const std::string& Value);

 private:
  TWindowHarness();
  void Connect();
  // The connection is up; Live: and registered.
  bool Open() const;
  bool Live() const;
  void ReadServerSide();

  int FListen = -1;
  int FPort = 0;
  int FConn = -1;
  TWireCheck FWire;
  std::vector<std::string> FSent;
  unsigned long FFences = 0;
  unsigned long FInputs = 0;
  std::map<std::string, std::string> FSettings;
};

}  // namespace fuzzsupport
