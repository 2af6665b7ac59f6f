// The send path: the queue of buffer chunks, handing it to the socket, the send
// operations and Flush.
#include "engine/AsyncSocket_internal.h"

#include <memory>

#include "platform/Pump.h"
#include "platform/rtl.h"

namespace AsyncSocket {

using namespace detail;
using winsock::SOCKET_ERROR;

// Drops every queued chunk under the send lock and marks everything as sent, so Flush and Send see
// nothing left.
void TCustomAsyncSocket::DeleteBufferedData() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  FBufList.clear();
  bAllSent = true;
}

// Sent bytes leave the queue from the front, and an emptied chunk stays only as the last
// one: the queue holds unsent bytes unless it is empty or one drained chunk.
bool TCustomAsyncSocket::SendQueueEmpty() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  if (FBufList.empty()) return true;
  if (FBufList.size() > 1) return false;
  int len = 0;
  FBufList.front()->Peek(len);
  return len == 0;
}

// Fills the last chunk first, then appends new FBufSize chunks until all of Data is copied. With
// FBufSize 4, one free byte in the last chunk and Len 6, the bytes go 1, 4 and 1 into three
// chunks. If Len is below 1 or Data is null, nothing is queued.
void TCustomAsyncSocket::QueueSendData(const void* Data, int Len) {
  if (Len < 1 || !Data) return;
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  if (FBufList.empty()) FBufList.push_back(std::make_unique<SockBuf::TBuffer>(FBufSize));
  const char* p = static_cast<const char*>(Data);
  int left = Len;
  int n = FBufList.back()->Write(p, left);
  p += n;
  left -= n;
  while (left > 0) {
    FBufList.push_back(std::make_unique<SockBuf::TBuffer>(FBufSize));
    n = FBufList.back()->Write(p, left);
    p += n;
    left -= n;
  }
  bAllSent = false;
}

int TCustomAsyncSocket::SendChunk(const void* Data, int Len) {
  int count;
  if (FType == SOCK_DGRAM)
    count = WS(sendto)(FHSocket, Data, Len, FSendFlags, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  else count = WS(send)(FHSocket, Data, Len, FSendFlags);
  // Only a positive count is reported to the send event.
  if (count > 0) TriggerSendData(count);
  return count;
}

void TCustomAsyncSocket::TryToSend() {
  std::lock_guard<std::recursive_mutex> g(gSendLock);
  // With no socket or an empty queue nothing is sent; bAllSent just reflects the queue.
  if (FHSocket == INVALID_SOCKET || FBufList.empty()) {
    bAllSent = SendQueueEmpty();
    return;
  }
  for (;;) {
    SockBuf::TBuffer* b = FBufList.front().get();
    int len = 0;
    const char* p = b->Peek(len);
    if (len > 0) {
      const int count = SendChunk(p, len);
      if (count == SOCKET_ERROR) {
        const int err = WSAGetLastErrorBound();
        // These errors mean the connection is gone, so the socket is closed and the session-closed
        // event fires with that error. WSAEWOULDBLOCK waits for the next FD_WRITE. Other errors
        // are reported and the queue is kept.
        if (err == ws::WSAECONNRESET || err == ws::WSAENOTSOCK || err == ws::WSAENOTCONN || err == ws::WSAEINVAL ||
            err == ws::WSAECONNABORTED) {
          if (CheckLogOptions(SockLogger::loWsockErr))
            DebugLog(SockLogger::loWsockErr, Name + " Winsock.Send failed " + rtl::IntToStr(err));
          FCloseInvoked = true;
          Close();
          if (!Gone()) TriggerSessionClosed(static_cast<std::uint16_t>(err));
        } else if (err != ws::WSAEWOULDBLOCK) {
          SocketError("TryToSend failed");
        }
        return;
      }
      // A handler of the send event may have dropped the queue or closed the socket.
      if (Gone() || FBufList.empty() || FBufList.front().get() != b || FHSocket == INVALID_SOCKET) return;
      if (count == 0) return;
      b->Remove(count);
      if (count < len) return;  // the rest waits for the next write report
    } else {
      // A drained chunk is popped only if another follows. The last one stays, and the loop ends
      // with bAllSent set.
      if (FBufList.size() > 1) {
        FBufList.pop_front();
      } else {
        bAllSent = true;
        return;
      }
    }
  }
}

void TCustomAsyncSocket::PostSelfWriteReport() {
  ws::WSAPostSelectReport(FWindowHandle, WM_ASYNCSELECT, FHSocket, ws::FD_WRITE, 0);
}

int TCustomAsyncSocket::Send(const void* Data, int Len) {
  TDispatchGuard guard(this);
  if (FState != wsConnected && FState != wsSocksConnected) {
    WSASetLastErrorBound(ws::WSAENOTCONN);
    SocketError("Send");
    return -1;
  }
  // Cleared first so that TryToSend recomputes it. The result is Len as soon as the data is
  // queued, before any byte reaches the socket.
  bAllSent = false;
  int result = 0;
  if (Len > 0) {
    QueueSendData(Data, Len);
    result = Len;
  }
  TryToSend();
  // When everything went out at once, an FD_WRITE report is posted to this window. The same
  // handling as for a later write notice then runs.
  if (bAllSent && !Gone() && FHSocket != INVALID_SOCKET) PostSelfWriteReport();
  return result;
}

int TCustomAsyncSocket::SendString(const std::string& S) {
  if (S.empty()) return 0;
  return Send(S.data(), static_cast<int>(S.size()));
}

int TCustomAsyncSocket::SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len) {
  TDispatchGuard guard(this);
  const int result = WS(sendto)(FHSocket, Data, Len, FSendFlags, reinterpret_cast<const sockaddr*>(&Dest), DestLen);
  if (result > 0) {
    TriggerSendData(result);
    // A datagram sent with nothing queued gets the same self-posted write report as Send.
    if (!Gone() && FType == SOCK_DGRAM && bAllSent) PostSelfWriteReport();
  }
  return result;
}

void TCustomAsyncSocket::Flush() {
  TDispatchGuard guard(this);
  // FlushTimeout is in seconds: 5 gives a deadline 5000 ms ahead. With 0 or less, the loop runs
  // until the queue empties, the socket closes or the application terminates.
  const std::uint64_t deadline =
      FlushTimeout > 0 ? pump::GetTickCount64() + static_cast<std::uint64_t>(FlushTimeout) * 1000u : 0;
  while (FHSocket != INVALID_SOCKET && !bAllSent && !Gone()) {
    TryToSend();
    if (bAllSent || FHSocket == INVALID_SOCKET || Gone() || pump::Terminating()) break;
    int wait = -1;
    if (deadline) {
      const std::uint64_t now = pump::GetTickCount64();
      if (now >= deadline) break;
      wait = static_cast<int>(deadline - now);
    }
    // -1 waits without limit; otherwise the wait is at most the time left to the deadline.
    WaitForMessages(wait);
  }
}

TSocketSendFlags TCustomAsyncSocket::SendFlags() const {
  // Only 0 and MSG_OOB are valid internal values.
  switch (FSendFlags) {
    case 0: return wsSendNormal;
    case MSG_OOB: return wsSendUrgent;
    default: const_cast<TCustomAsyncSocket*>(this)->ReportError("Invalid internal SendFlags"); return wsSendNormal;
  }
}

void TCustomAsyncSocket::SetSendFlags(TSocketSendFlags Value) {
  switch (Value) {
    case wsSendNormal: FSendFlags = 0; break;
    case wsSendUrgent: FSendFlags = MSG_OOB; break;
    default: ReportError("Invalid SendFlags"); break;
  }
}

}  // namespace AsyncSocket
