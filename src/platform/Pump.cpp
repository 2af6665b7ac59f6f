/*
 * Helpers for loops that wait inside a handler. They run the calling thread's pending Qt events
 * once, or block until an event or a timer wakes them, and return at once when the process-wide
 * terminating flag is set. Setting the flag wakes the main thread's dispatcher and the caller's
 * dispatcher, so a blocked wait returns. Tick counts come from the steady clock.
 */
#include "platform/Pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace pump {
namespace {
std::atomic<bool> gTerminating{false};
}

void ProcessMessages() {
  if (!QCoreApplication::instance()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitAndProcessMessages(int MaxWaitMs) {
  if (!QCoreApplication::instance() || gTerminating.load()) return;
  // The timer exists only to wake WaitForMoreEvents after MaxWaitMs and stops when it leaves
  // scope; a negative value leaves it unstarted, so the wait has no limit.
  QTimer wake;
  if (MaxWaitMs >= 0) {
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(MaxWaitMs);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool Terminating() { return gTerminating.load(); }

void SetTerminating(bool Value) {
  gTerminating.store(Value);
  if (Value && QCoreApplication::instance()) {
    if (auto* d = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) d->wakeUp();
    if (auto* d = QAbstractEventDispatcher::instance()) d->wakeUp();
  }
}

std::uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Truncated to 32 bits, the count wraps every 2^32 ms, about 49.7 days.
std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

}  // namespace pump
