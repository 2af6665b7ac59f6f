// What the fuzzers share: reporting a broken rule, a private temporary folder, the offscreen
// application, waiting on the event loop, message boxes caught through the dialog layer, and
// the check of the bytes a client sends to a server.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// Prints what broke with its detail (control bytes escaped) and aborts, so libFuzzer keeps the
// input that did it.
[[noreturn]] void Fail(const std::string& What, std::string_view Detail = {});
// Bytes with everything but printable ASCII written as \xNN.
std::string Escaped(std::string_view Bytes);

// A private folder, made at first use and removed with everything in it when the program
// ends; ends in "/".
const std::string& TempFolder();
// Removes everything inside Folder (not the folder itself).
void EmptyFolder(const std::string& Folder);

// The offscreen QApplication of the program, made at first use; numbers are written with ".".
void EnsureApp();
// Runs the event loop (without sleeping in it) until Pred holds; false at timeout. Fd, when
// given, is a socket whose bytes Pred waits for: the wait between two turns sleeps on it.
bool PumpUntil(const std::function<bool()>& Pred, int TimeoutMs, int Fd = -1);

// A non-blocking listening socket on 127.0.0.1 with a port the system chose (Port).
int ListenOnLoopback(int& Port);

// From now on every message box, error box or file dialog fails the run.
void FailOnAnyBox();

// What a server receives from the client, fed in as it arrives: every line ends in CR LF, holds
// no other CR, LF or NUL, and takes at most the protocol's 510 bytes before its CR LF.
class TWireCheck {
 public:
  void Add(std::string_view Bytes);
  // The lines completed since the last call, without their CR LF.
  std::vector<std::string> TakeLines();

 private:
  std::string FLine;
  std::vector<std::string> FDone;
};

}  // namespace fuzzsupport
