/*
 * Emulates hidden message windows on Qt's event loop. Each handle maps, in a global table under a
 * lock, to a QObject whose event() runs the stored procedure. Posting looks the handle up and
 * queues a custom event to that object, so the procedure runs on the thread owning the object once
 * its loop delivers the event. Deallocation first removes the handle, then marks the object dead
 * so events already queued are ignored, and finally deletes it at once or later. Handles come from
 * a counter starting at 1, so 0 never names a window.
 */
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace msgwin {
namespace {

// The static initializer registers the type on the first call only, so every event and the type
// test in event() share one number.
QEvent::Type MessageEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class TMessageEvent : public QEvent {
 public:
  TMessageEvent(UINT msg, WPARAM w, LPARAM l, TDeliveryCheck check, std::uint64_t tag)
      : QEvent(MessageEventType()), Msg(msg), WParam(w), LParam(l), Check(check), Tag(tag) {}
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  TDeliveryCheck Check;
  std::uint64_t Tag;
};

class TMessageWindow : public QObject {
 public:
  explicit TMessageWindow(TWndMethod proc) : Proc(std::move(proc)) {}
  TWndMethod Proc;
  int Dispatching = 0;
  bool Dead = false;

 protected:
  // Other event types go to QObject. Message events always return true: they are handled whether
  // they run, are dropped for a dead window or empty procedure, or are refused by their check.
  bool event(QEvent* e) override {
    if (e->type() != MessageEventType()) return QObject::event(e);
    auto* me = static_cast<TMessageEvent*>(e);
    if (Dead || !Proc) return true;
    // The check runs at delivery, not at posting, so a condition that stopped holding while the
    // event waited in the queue drops the message.
    if (me->Check && !me->Check(me->WParam, me->Tag)) return true;
    TMessage m;
    m.Msg = me->Msg;
    m.WParam = me->WParam;
    m.LParam = me->LParam;
    // Counts runs still on the stack, nested ones included; DeallocateHWnd reads it to defer
    // deletion while a procedure is running.
    ++Dispatching;
    try {
      // Keep the procedure alive even when the window is destroyed from inside it.
      TWndMethod proc = Proc;
      proc(m);
    } catch (...) {
      // Nothing may cross the event loop.
    }
    --Dispatching;
    return true;
  }
};

// Guards gWindows and gNextHandle. Posting holds it across postEvent and deallocation erases under
// it before deleting, so no event is posted to an object already removed from the table.
std::mutex gLock;
std::unordered_map<HWND, TMessageWindow*> gWindows;
HWND gNextHandle = 1;

}  // namespace

HWND AllocateHWnd(TWndMethod Proc) {
  // Without an application object there is no loop to deliver to; 0 is the failure value because
  // handles start at 1.
  if (!QCoreApplication::instance()) return 0;
  // Created on the calling thread, so that thread's event loop delivers its messages.
  auto* w = new TMessageWindow(std::move(Proc));
  std::lock_guard<std::mutex> g(gLock);
  HWND h = gNextHandle++;
  gWindows.emplace(h, w);
  return h;
}

void DeallocateHWnd(HWND Wnd) {
  TMessageWindow* w = nullptr;
  {
    std::lock_guard<std::mutex> g(gLock);
    auto it = gWindows.find(Wnd);
    if (it == gWindows.end()) return;
    w = it->second;
    gWindows.erase(it);
  }
  w->Dead = true;
  // Deletes directly only when not dispatching and on the owning thread; otherwise deleteLater
  // hands deletion to the owning thread's loop.
  if (w->Dispatching > 0 || w->thread() != QThread::currentThread()) {
    w->deleteLater();  // deleted once its procedure has returned; queued messages go with it
  } else {
    delete w;  // removes its queued events
  }
}

bool IsWindow(HWND Wnd) {
  std::lock_guard<std::mutex> g(gLock);
  return gWindows.count(Wnd) != 0;
}

bool PostCheckedMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, TDeliveryCheck Check, std::uint64_t Tag) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gWindows.find(Wnd);
  if (it == gWindows.end()) return false;
  QCoreApplication::postEvent(it->second, new TMessageEvent(Msg, WParam, LParam, Check, Tag));
  return true;
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  return PostCheckedMessage(Wnd, Msg, WParam, LParam, nullptr, 0);
}

std::uintptr_t GetCurrentThreadId() { return reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()); }

}  // namespace msgwin
