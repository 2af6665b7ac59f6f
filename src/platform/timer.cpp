/*
 * Wraps a QTimer whose every setter funnels into Update, which runs the timer only while it is
 * enabled, has a positive interval and has a handler.
 */
#include "platform/timer.h"

#include "platform/guard.h"

TTimer::TTimer(QObject* owner, int interval, bool enabled) : QObject(owner), FInterval(interval), FEnabled(enabled) {
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FOnTimer) guard::Run(FOnTimer);
  });
  Update();
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Update();
}

void TTimer::SetInterval(int value) {
  if (value == FInterval) return;
  FInterval = value;
  Update();
}

void TTimer::SetOnTimer(std::function<void()> handler) {
  FOnTimer = std::move(handler);
  Update();
}

void TTimer::Update() {
  // Stopping first means a new interval or handler always starts a fresh full period.
  FTimer.stop();
  if (FEnabled && FInterval > 0 && FOnTimer) FTimer.start(FInterval);
}
