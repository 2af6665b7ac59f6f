// Pacing of outgoing lines, the way the common IRC clients pace theirs so that a server's
// flood limits never close the connection: up to Burst lines at once, then one line every
// IntervalMs while more wait. While nothing waits the burst refills, one line per interval.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/classes.h"

class QTimer;

namespace tamble {

class TPacingOptions : public TObject {
 public:
  // Off, every line goes out at once.
  bool Enabled = false;
  int Burst = 5;
  int IntervalMs = 2000;
};

class TSendPacer {
 public:
  using TDeliver = std::function<void(const std::string& wireLine)>;
  TSendPacer(const TPacingOptions& options, TDeliver deliver);
  ~TSendPacer();
  TSendPacer(const TSendPacer&) = delete;
  TSendPacer& operator=(const TSendPacer&) = delete;

  // Delivers the line now when pacing is off, or when nothing waits and the burst allows;
  // otherwise it waits behind the others.
  void Send(std::string wireLine);
  // Delivers the line now, ahead of any that wait, without taking from the burst.
  void SendNow(const std::string& wireLine);
  // Forgets the waiting lines; returns how many there were.
  int Drop();
  int Waiting() const { return static_cast<int>(FWaiting.size()); }

 private:
  using TClock = std::chrono::steady_clock;
  std::chrono::milliseconds Interval() const;
  int Burst() const;
  // Adds the lines the time since the last refill has earned, up to the burst.
  void Refill(TClock::time_point now);
  // Delivers what the burst allows and arms the timer for the rest.
  void Release();

  const TPacingOptions& FOptions;
  TDeliver FDeliver;
  std::deque<std::string> FWaiting;
  int FAllowance = -1;  // lines that may go now; -1 until the first line (a full burst)
  TClock::time_point FRefilled{};
  std::unique_ptr<QTimer> FTimer;
  // Set while a delivery runs: a line sent from inside it waits its turn behind the others.
  bool FReleasing = false;
};

}  // namespace tamble
