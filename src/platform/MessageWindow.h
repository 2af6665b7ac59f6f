// Hidden message windows over Qt's event loop. A window is a QObject living on the
// thread that made it; posting a message queues one event to it, and its procedure
// runs when the thread's event loop delivers that event. Deleting a window drops
// every message still queued for it. Handles are numbers, never reused, so posting
// to a window that is gone is a harmless no-op.
#pragma once

#include <cstdint>
#include <functional>

namespace msgwin {

using HWND = std::uintptr_t;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage& Msg)>;

// Makes a window on the calling thread whose procedure is Proc. Returns 0 when no
// application object exists (there is no event loop to deliver to).
HWND AllocateHWnd(TWndMethod Proc);
// Destroys the window; its queued messages are dropped. Safe from inside its own procedure.
void DeallocateHWnd(HWND Wnd);
bool IsWindow(HWND Wnd);
// Queues (Msg, WParam, LParam) for the window; any thread. False when the window is gone.
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Same, but the message is dropped at delivery unless Check(Tag) still holds then.
using TDeliveryCheck = bool (*)(WPARAM WParam, std::uint64_t Tag);
bool PostCheckedMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, TDeliveryCheck Check, std::uint64_t Tag);

// Identifier of the calling thread, comparable between threads.
std::uintptr_t GetCurrentThreadId();

}  // namespace msgwin
