#include "engine/TamblePacing.h"

#include <QTimer>
#include <algorithm>

#include "platform/guard.h"

namespace tamble {

TSendPacer::TSendPacer(const TPacingOptions& options, TDeliver deliver)
    : FOptions(options), FDeliver(std::move(deliver)) {}

TSendPacer::~TSendPacer() = default;

std::chrono::milliseconds TSendPacer::Interval() const { return std::chrono::milliseconds(std::max(1, FOptions.IntervalMs)); }

int TSendPacer::Burst() const { return std::max(1, FOptions.Burst); }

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
  FAllowance = static_cast<int>(std::min<long long>(Burst(), FAllowance + static_cast<long long>(earned)));
  FRefilled += earned * Interval();
}

void TSendPacer::Send(std::string wireLine) {
  FWaiting.push_back(std::move(wireLine));
  Release();
}

void TSendPacer::SendNow(const std::string& wireLine) { FDeliver(wireLine); }

int TSendPacer::Drop() {
  const int n = Waiting();
  FWaiting.clear();
  if (FTimer) FTimer->stop();
  // The next connection starts with a whole burst.
  FAllowance = -1;
  return n;
}

void TSendPacer::Release() {
  // A timer tick inside a delivery (a handler that pumps events) leaves the lines to the
  // release that runs.
  if (FReleasing) return;
  struct TReleasing {
    bool& flag;
    explicit TReleasing(bool& f) : flag(f) { flag = true; }
    ~TReleasing() { flag = false; }
  } releasing(FReleasing);
  while (!FWaiting.empty()) {
    if (FOptions.Enabled) {
      Refill(TClock::now());
      if (FAllowance <= 0) break;
      --FAllowance;
    }
    const std::string line = std::move(FWaiting.front());
    FWaiting.pop_front();
    // A delivery may queue more lines (they wait behind these) or drop them all.
    FDeliver(line);
  }
  if (FWaiting.empty() || !FOptions.Enabled) return;
  if (!FTimer) {
    FTimer = std::make_unique<QTimer>();
    FTimer->setSingleShot(true);
    // A coarse timer may fire early; the allowance is worked out from the clock all the same.
    FTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { guard::Run([this] { Release(); }); });
  }
  const auto due = FRefilled + Interval() - TClock::now();
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due).count();
  FTimer->start(static_cast<int>(std::clamp<long long>(ms, 1, Interval().count())));
}

}  // namespace tamble
