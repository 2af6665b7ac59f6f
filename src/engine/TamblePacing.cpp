#include "engine/TamblePacing.h"

#include <QTimer>
#include <algorithm>

#include "platform/guard.h"

namespace tamble {

TSendPacer::TSendPacer(const TPacingOptions& options, TDeliver deliver, TRefused refused)
    : FOptions(options), FDeliver(std::move(deliver)), FRefused(std::move(refused)) {}

TSendPacer::~TSendPacer() = default;

TSendPacer::TClock::time_point TSendPacer::Now() const { return FOptions.Clock ? FOptions.Clock() : TClock::now(); }

std::chrono::milliseconds TSendPacer::Interval() const {
  return std::chrono::milliseconds(std::max(1, FOptions.IntervalMs));
}

int TSendPacer::Burst() const { return std::max(1, FOptions.Burst); }

int TSendPacer::Reserve() const { return std::clamp(FOptions.UserReserve, 0, Burst() - 1); }

void TSendPacer::Refill(TClock::time_point now) {
  // A full burst earns nothing more: the next line is earned one interval after the first
  // line taken from it.
  if (FAllowance < 0 || FAllowance >= Burst()) {
    FAllowance = Burst();
    FRefilled = now;
    return;
  }
  const auto earned = (now - FRefilled) / Interval();
  if (earned <= 0) return;
  if (FAllowance + earned >= Burst()) {
    // Full again: the time it stood full earned nothing.
    FAllowance = Burst();
    FRefilled = now;
    return;
  }
  FAllowance += static_cast<int>(earned);
  FRefilled += earned * Interval();
}

void TSendPacer::Send(std::string wireLine, TLineTold Told) {
  FUser.push_back({std::move(wireLine), {}, {}, std::move(Told)});
  Release(false);
}

void TSendPacer::SendAutomatic(std::string wireLine, std::string Channel, std::string Merge, TLineTold Told) {
  bool refused = false;
  if (!Merge.empty()) {
    for (const TWaitingLine& w : FAutomatic)
      if (w.Merge == Merge && w.Channel == Channel) refused = true;
  } else if (std::count_if(FAutomatic.begin(), FAutomatic.end(), [](const TWaitingLine& w) {
               return w.Merge.empty();
             }) >= std::max(1, FOptions.AutomaticLimit)) {
    ++FRefusedCount;
    refused = true;
  }
  if (refused) {
    if (Told.NotSent) Told.NotSent();
    return;
  }
  FAutomatic.push_back({std::move(wireLine), std::move(Channel), std::move(Merge), std::move(Told)});
  Release(false);
}

void TSendPacer::SendNow(const std::string& wireLine, const TLineTold& Told) { Deliver({wireLine, {}, {}, Told}); }

void TSendPacer::Deliver(TWaitingLine line) {
  // The owner hears of the line once the connection has it; what it does then (it may queue
  // more lines, or drop them all) no longer concerns this line.
  const bool sent = FDeliver(line.Wire);
  const std::function<void()>& tell = sent ? line.Told.Sent : line.Told.NotSent;
  if (tell) tell();
}

void TSendPacer::TellNotSent(std::vector<TWaitingLine>& lines) {
  for (TWaitingLine& w : lines)
    if (w.Told.NotSent) w.Told.NotSent();
}

int TSendPacer::DropChannel(const std::string& Channel) {
  // Taken out of the lane before any owner hears of them: what an owner does then finds the
  // lane as it now is.
  std::vector<TWaitingLine> dropped;
  for (auto it = FAutomatic.begin(); it != FAutomatic.end();) {
    if (it->Channel == Channel) {
      dropped.push_back(std::move(*it));
      it = FAutomatic.erase(it);
    } else {
      ++it;
    }
  }
  const int n = static_cast<int>(dropped.size());
  if (n > 0 && FAutomatic.empty()) TellRefused();
  TellNotSent(dropped);
  return n;
}

int TSendPacer::Drop(bool Tell) {
  std::vector<TWaitingLine> dropped;
  for (auto* lane : {&FUser, &FAutomatic})
    for (TWaitingLine& w : *lane) dropped.push_back(std::move(w));
  FUser.clear();
  FAutomatic.clear();
  if (FTimer) FTimer->stop();
  // The next connection starts with a whole burst.
  FAllowance = -1;
  if (Tell) TellNotSent(dropped);
  return static_cast<int>(dropped.size());
}

int TSendPacer::TakeRefused() {
  const int n = FRefusedCount;
  FRefusedCount = 0;
  FRefusedTold = false;
  return n;
}

void TSendPacer::TellRefused() {
  const int n = TakeRefused();
  if (n > 0 && FRefused) FRefused(n);
}

void TSendPacer::Release(bool turn) {
  // A timer tick inside a delivery (a handler that pumps events) leaves the lines to the
  // release that runs.
  if (FReleasing) return;
  {
    struct TReleasing {
      bool& flag;
      explicit TReleasing(bool& f) : flag(f) { flag = true; }
      ~TReleasing() { flag = false; }
    } releasing(FReleasing);
    while (!FUser.empty() || !FAutomatic.empty()) {
      const bool user = !FUser.empty();
      if (FOptions.Enabled) {
        Refill(Now());
        if (FAllowance < (user ? 1 : 1 + Reserve())) break;
        --FAllowance;
      }
      std::deque<TWaitingLine>& lane = user ? FUser : FAutomatic;
      TWaitingLine line = std::move(lane.front());
      lane.pop_front();
      // A delivery may queue more lines (they wait behind these) or drop them all.
      Deliver(std::move(line));
    }
  }
  if (!FUser.empty() || !FAutomatic.empty()) {
    if (!FTimer) {
      FTimer = std::make_unique<QTimer>();
      FTimer->setSingleShot(true);
      // A coarse timer may fire early; the allowance is worked out from the clock all the same.
      FTimer->setTimerType(Qt::PreciseTimer);
      QObject::connect(FTimer.get(), &QTimer::timeout, [this] { guard::Run([this] { Tick(); }); });
    }
    const auto due = FRefilled + Interval() - Now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
    FTimer->start(static_cast<int>(std::clamp<long long>(ms, 1, Interval().count())));
  }
  // Refused lines are told at the first turn after them, the rest once the lane has emptied:
  // a lane that stays full makes no line in the Status tab per refusal.
  if (FAutomatic.empty()) {
    TellRefused();
  } else if (turn && !FRefusedTold && FRefusedCount > 0) {
    TellRefused();
    FRefusedTold = true;
  }
}

}  // namespace tamble
