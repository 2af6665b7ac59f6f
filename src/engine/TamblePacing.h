// Pacing of outgoing lines, the way the common IRC clients pace theirs so that a server's
// flood limits never close the connection: up to Burst lines at once, then one line every
// IntervalMs while more wait. While nothing waits the burst refills, one line per interval.
//
// Lines wait in one of two lanes that share the one pace. The user's lane holds what the user
// asked for and always goes first. The automatic lane holds the lines the owner makes by
// itself (queries, rejoins, announcements, replies to peers): it leaves the last lines of a
// burst to the user, does not queue a line again that already waits under the same merge key,
// forgets a channel's lines when the channel is left, and holds a bounded number of lines
// without a merge key. (Lines with one are bounded by their keys: one per key and channel.)
//
// Each line can tell its owner what became of it: that it went out, or that it never will
// (its lane was full, the same question already waited, its channel was left, or the waiting
// lines were dropped). An owner that shows its lines as said shows them when they go out.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes.h"

class QTimer;

namespace tamble {

class TPacingOptions : public TObject {
 public:
  using TClock = std::chrono::steady_clock;
  // Off, every line goes out at once.
  bool Enabled = false;
  int Burst = 5;
  int IntervalMs = 2000;
  // Lines of a burst that automatic lines leave to the user (fewer when the burst is smaller).
  int UserReserve = 2;
  // Automatic lines without a merge key that may wait; more are not queued.
  int AutomaticLimit = 50;
  // The clock the pace is measured by; empty: the steady clock.
  std::function<TClock::time_point()> Clock;
};

// What the owner of one line hears of it: Sent once it went out, or NotSent when it never will.
// One of them is told, once; either may be empty.
struct TLineTold {
  std::function<void()> Sent;
  std::function<void()> NotSent;
};

// Which lane a line waits in (see above), and what its owner hears of it. The default is the
// user's lane.
struct TLane {
  bool Automatic = false;
  // The channel an automatic line is about, as the owner names it ("" for none): leaving the
  // channel drops the line.
  std::string Channel;
  // Automatic lines of one channel with the same non-empty key ask the same thing: while one
  // waits, another is not queued.
  std::string Merge;
  TLineTold Told;
};

inline TLane AutomaticLane(std::string Channel = {}, std::string Merge = {}) {
  return TLane{true, std::move(Channel), std::move(Merge), {}};
}

class TSendPacer {
 public:
  using TClock = TPacingOptions::TClock;
  // Hands a line to the connection; false when it could not take it (the line counts as not sent).
  using TDeliver = std::function<bool(const std::string& wireLine)>;
  // Refused tells how many automatic lines were not queued because their lane was full: at the
  // pacer's next turn after the first of them, and then once more when the lane has emptied.
  using TRefused = std::function<void(int count)>;
  TSendPacer(const TPacingOptions& options, TDeliver deliver, TRefused refused = {});
  ~TSendPacer();
  TSendPacer(const TSendPacer&) = delete;
  TSendPacer& operator=(const TSendPacer&) = delete;

  // A line of the user's lane: delivered now when pacing is off, or when nothing of the user's
  // waits and the burst allows; otherwise it waits behind the user's others.
  void Send(std::string wireLine, TLineTold Told = {});
  // A line of the automatic lane; Channel is the channel's key (keys compare as equal strings).
  // Delivered now when nothing waits and the burst allows more than the user's reserve; not
  // queued when a line of the same channel and non-empty Merge waits, or, without a Merge, when
  // the lane holds AutomaticLimit lines without one (told as not sent at once).
  void SendAutomatic(std::string wireLine, std::string Channel, std::string Merge, TLineTold Told = {});
  // Delivers the line now, ahead of any that wait, without taking from the burst.
  void SendNow(const std::string& wireLine, const TLineTold& Told = {});
  // Forgets the automatic lines about Channel, each told as not sent; returns how many there were.
  int DropChannel(const std::string& Channel);
  // Forgets every waiting line, each told as not sent unless Tell is false (the owner is going
  // away); returns how many there were.
  int Drop(bool Tell = true);
  // The automatic lines refused and not told yet, which count as told from now on.
  int TakeRefused();
  int Waiting() const { return static_cast<int>(FUser.size() + FAutomatic.size()); }
  int WaitingAutomatic() const { return static_cast<int>(FAutomatic.size()); }
  // Delivers what is due now (the pacer's timer runs this; a test on its own clock calls it).
  void Tick() { Release(true); }

 private:
  struct TWaitingLine {
    std::string Wire, Channel, Merge;
    TLineTold Told;
  };
  // Hands one line on and tells its owner what became of it.
  void Deliver(TWaitingLine line);
  static void TellNotSent(std::vector<TWaitingLine>& lines);
  TClock::time_point Now() const;
  std::chrono::milliseconds Interval() const;
  int Burst() const;
  int Reserve() const;
  // Adds the lines the time since the last refill has earned, up to the burst.
  void Refill(TClock::time_point now);
  // Delivers what the burst allows, user's lines first, and arms the timer for the rest.
  void Release(bool turn);
  // Tells the refused lines not told yet.
  void TellRefused();

  const TPacingOptions& FOptions;
  TDeliver FDeliver;
  TRefused FRefused;
  std::deque<TWaitingLine> FUser;
  std::deque<TWaitingLine> FAutomatic;
  int FAllowance = -1;  // lines that may go now; -1 until the first line (a full burst)
  // When the allowance last grew, or when a full burst was first taken from: the next line is
  // earned one interval later.
  TClock::time_point FRefilled{};
  std::unique_ptr<QTimer> FTimer;
  // Set while a delivery runs: a line sent from inside it waits its turn behind the others.
  bool FReleasing = false;
  // Automatic lines refused and not told yet; whether this spell of a full lane was told.
  int FRefusedCount = 0;
  bool FRefusedTold = false;
};

}  // namespace tamble
