#include "engine/TamblePacing.h"

#include <QTimer>
#include <algorithm>

#include "platform/guard.h"

namespace tamble {

TSendPacer::TSendPacer(const TPacingOptions& options, TDeliver deliver, TRefused refused)
    : FOptions(options), FDeliver(std::move(deliver)), FRefused(std::move(refused)) {}

TSendPacer::~TSendPacer() = default;

TSendPacer::TClock::time_point TSendPacer::Now() const { return FOptions.Clock ? FOptions.Clock() : TClock::now(); }

std::chrono::milliseconds TSendPacer::Interval() const { return std::chrono::milliseconds(std::max(1, FOptions.IntervalMs)); }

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

void TSendPacer::Send(std::string wireLine) {
  FUser.push_back(std::move(wireLine));
  Release(false);
}

void TSendPacer::SendAutomatic(std::string wireLine, std::string Channel, std::string Merge) {
  if (!Merge.empty()) {
    for (const TAutomaticLine& w : FAutomatic)
      if (w.Merge == Merge && w.Channel == Channel) return;
  } else if (std::count_if(FAutomatic.begin(), FAutomatic.end(), [](const TAutomaticLine& w) { return w.Merge.empty(); }) >=
             std::max(1, FOptions.AutomaticLimit)) {
    ++FRefusedCount;
    return;
  }
  FAutomatic.push_back({std::move(wireLine), std::move(Channel), std::move(Merge)});
  Release(false);
}

void TSendPacer::SendNow(const std::string& wireLine) { FDeliver(wireLine); }

int TSendPacer::DropChannel(const std::string& Channel) {
  const auto before = FAutomatic.size();
  std::erase_if(FAutomatic, [&](const TAutomaticLine& w) { return w.Channel == Channel; });
  const int n = static_cast<int>(before - FAutomatic.size());
  if (n > 0 && FAutomatic.empty()) TellRefused();
  return n;
}

int TSendPacer::Drop() {
  const int n = Waiting();
  FUser.clear();
  FAutomatic.clear();
  if (FTimer) FTimer->stop();
  // The next connection starts with a whole burst.
  FAllowance = -1;
  return n;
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
      std::string line;
      if (user) {
        line = std::move(FUser.front());
        FUser.pop_front();
      } else {
        line = std::move(FAutomatic.front().Wire);
        FAutomatic.pop_front();
      }
      // A delivery may queue more lines (they wait behind these) or drop them all.
      FDeliver(line);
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
