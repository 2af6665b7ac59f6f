// TTimer: a repeating timer with the classic switches. Setting Enabled or Interval to the value
// it already has changes nothing (a running timer is not restarted); a new interval restarts a
// running timer. OnTimer runs inside the exception guard.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* owner = nullptr, int interval = 1000, bool enabled = true);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  int Interval() const { return FInterval; }
  void SetInterval(int value);
  // True while the underlying timer runs (Enabled, a positive interval and a handler).
  bool IsActive() const { return FTimer.isActive(); }
  // Milliseconds until the next tick, -1 when not running.
  int RemainingTime() const { return FTimer.remainingTime(); }

  void SetOnTimer(std::function<void()> handler);

 private:
  void Update();
  QTimer FTimer;
  std::function<void()> FOnTimer;
  int FInterval;
  bool FEnabled;
};
