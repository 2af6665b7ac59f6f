// TCustomLineSocket: received bytes delivered line by line; TCustomSyncSocket: the
// synchronous wait; the destructors of the complete components.
#include "engine/AsyncSocket_internal.h"

#include <algorithm>
#include <cstring>

#include "platform/Pump.h"

namespace AsyncSocket {

using namespace detail;
using winsock::SOCKET_ERROR;

TCustomLineSocket::~TCustomLineSocket() {
  Teardown();
  FreeLineBuffer();
}

void TCustomLineSocket::FreeLineBuffer() {
  std::vector<char>().swap(FRcvBuf);
  FRcvdHead = FRcvdEnd = FScanPos = FLineLength = 0;
  FSkipToLineEnd = false;
}

void TCustomLineSocket::SetLineMode(bool Value) {
  if (FLineMode == Value) return;
  FLineMode = Value;
  FLineLength = 0;  // what was offered and not read is delivered again under the new mode
  FScanPos = FRcvdHead;
  if (BufferedCount() > 0) msgwin::PostMessage(FWindowHandle, WM_TRIGGER_DATA_AVAILABLE, 0, 0);
}

int TCustomLineSocket::RcvdCount() {
  if (FLineMode) return FLineLength;
  return TCustomSocksSocket::RcvdCount();
}

int TCustomLineSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  if (FLineMode && FLineLength > 0) {
    if (BufferSize <= 0) return 0;
    const int n = std::min(BufferSize, FLineLength);
    FServedFromBuffer = true;
    std::memcpy(Buffer, FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(n));
    FRcvdHead += n;
    FLineLength -= n;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    return n;
  }
  if (!FLineMode && BufferedCount() > 0) {
    if (BufferSize <= 0) return 0;
    const int n = std::min(BufferSize, BufferedCount());
    FServedFromBuffer = true;
    std::memcpy(Buffer, FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(n));
    FRcvdHead += n;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    return n;
  }
  return TCustomSocksSocket::RecvRaw(Buffer, BufferSize, Flags);
}

int TCustomLineSocket::SendWithLineEnd(const std::string& S) {
  if (S.empty()) return 0;
  TDispatchGuard guard(this);
  QueueSendData(S.data(), static_cast<int>(S.size()));
  SendString(LineEnd);
  return static_cast<int>(S.size()) + 2;
}

void TCustomLineSocket::TriggerLineLimitExceeded(int Cnt, bool& ClearData) {
  if (OnLineLimitExceeded) {
    TLineLimitEvent h = OnLineLimitExceeded;
    h(this, Cnt, ClearData);
  }
}

void TCustomLineSocket::CompactBuffer() {
  if (FRcvdHead == 0) return;
  const int cnt = BufferedCount();
  if (cnt > 0) std::memmove(FRcvBuf.data(), FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(cnt));
  FScanPos = std::max(0, FScanPos - FRcvdHead);
  FRcvdHead = 0;
  FRcvdEnd = cnt;
}

void TCustomLineSocket::ApplyLineEdit(int& OldCount, int& NewCount) {
  // OldCount and NewCount count from the front of the buffered bytes.
  const char* in = FRcvBuf.data() + FRcvdHead + OldCount;
  bool edits = false;
  for (int i = 0; i < NewCount && !edits; ++i) edits = in[i] == 8 || in[i] == 9;
  if (!edits) {
    if (LineEcho && NewCount > 0) Send(in, NewCount);
    return;
  }
  std::string out(FRcvBuf.data() + FRcvdHead, static_cast<std::size_t>(OldCount));
  const std::string added(in, static_cast<std::size_t>(NewCount));
  int outPos = OldCount;
  int lowest = OldCount;
  auto put = [&](char c) {
    if (outPos < static_cast<int>(out.size())) out[static_cast<std::size_t>(outPos)] = c;
    else out.push_back(c);
    ++outPos;
  };
  for (char c : added) {
    if (c == 8) {
      if (LineEcho && outPos > 0) Send("\b \b", 3);
      if (outPos > 0) --outPos;
      lowest = std::min(lowest, outPos);
    } else if (c == 9) {
      do {
        if (LineEcho) Send(" ", 1);
        put(' ');
      } while (outPos % 8 != 0);
    } else {
      if (LineEcho) Send(&c, 1);
      put(c);
    }
    if (Gone()) return;
  }
  const std::size_t need = static_cast<std::size_t>(FRcvdHead + outPos + 1);
  if (FRcvBuf.size() < need) FRcvBuf.resize(need);
  std::memcpy(FRcvBuf.data() + FRcvdHead, out.data(), static_cast<std::size_t>(outPos));
  OldCount = lowest;
  NewCount = outPos - lowest;
}

bool TCustomLineSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
  if (!FLineMode || LineEnd.empty() || SocksNegotiating()) return TCustomSocksSocket::TriggerDataAvailable(ErrCode);
  int n = TCustomSocksSocket::RcvdCount();
  if (n < 0) return true;
  if (n == 0) n = 255;
  // A flood is taken in slices, so the receive loop can hand the event loop its turn between
  // them instead of handling megabytes of lines in one go.
  n = std::min(n, kLineReadSlice);

  // Room for n more bytes; consumed bytes are dropped from the front only now and then,
  // so the cost stays linear in what was received.
  if (FRcvdHead > 0 && (FRcvdHead == FRcvdEnd || FRcvdHead >= static_cast<int>(FRcvBuf.size()) / 2 ||
                        static_cast<std::size_t>(FRcvdEnd) + static_cast<std::size_t>(n) + 1 > FRcvBuf.size()))
    CompactBuffer();
  const std::size_t need = static_cast<std::size_t>(FRcvdEnd) + static_cast<std::size_t>(n) + 1;
  if (need > FRcvBuf.size()) FRcvBuf.resize(std::max(need, FRcvBuf.size() + FRcvBuf.size() / 2));

  FServedFromBuffer = false;
  int r = TCustomSocksSocket::RecvRaw(FRcvBuf.data() + FRcvdEnd, n, 0);
  if (r < 0) FLastError = WSAGetLastErrorBound();
  else if (!FServedFromBuffer) FReadCount += r;
  FServedFromBuffer = false;
  if (r < 1) {
    if (BufferedCount() == 0) return true;
    r = 0;
  }
  int oldCount = BufferedCount();
  if (r > 0) {
    if (LineEdit) {
      ApplyLineEdit(oldCount, r);
      if (Gone()) return true;
    } else if (LineEcho) {
      Send(FRcvBuf.data() + FRcvdEnd, r);
      if (Gone()) return true;
    }
  }
  FScanPos = std::min(FScanPos, FRcvdHead + oldCount);
  FScanPos = std::max(FRcvdHead, std::min(FScanPos, FRcvdHead + oldCount - static_cast<int>(LineEnd.size())));
  FRcvdEnd = FRcvdHead + oldCount + r;

  // A read that arrives while a line is being offered (a handler pumping messages before
  // it read its line) only adds its bytes: the running delivery takes them in order.
  if (FSplitDepth > 0 && FLineLength > 0) return true;
  if (FSkipToLineEnd) SkipClearedLine();

  ++FSplitDepth;
  try {
    DeliverLines();
  } catch (...) {
    // A handler failed while a line was offered: that line is offered again at the next
    // delivery, from where the handler left it.
    if (--FSplitDepth == 0) {
      FLineLength = 0;
      FScanPos = FRcvdHead;
    }
    throw;
  }
  --FSplitDepth;
  if (Gone()) return true;

  if (LineLimit > 0 && BufferedCount() > LineLimit) {
    FLineClearData = true;
    TriggerLineLimitExceeded(BufferedCount(), FLineClearData);
    if (Gone()) return true;
    if (FLineClearData) {
      FRcvdHead = FRcvdEnd = FScanPos = 0;
      FLineLength = 0;
      FLineClearData = false;
      // What follows up to the line end is the same line's tail, not a line of its own.
      FSkipToLineEnd = true;
    }
  }
  return true;
}

void TCustomLineSocket::SkipClearedLine() {
  const int le = static_cast<int>(LineEnd.size());
  if (le == 0) {
    FSkipToLineEnd = false;  // nothing is split into lines any more
    return;
  }
  const char* base = FRcvBuf.data();
  const char* end = base + FRcvdEnd;
  const char* hit = std::search(base + FRcvdHead, end, LineEnd.begin(), LineEnd.end());
  if (hit != end) {
    FRcvdHead = static_cast<int>(hit - base) + le;
    FSkipToLineEnd = false;
  } else {
    // A line end split over two reads: its first bytes stay for the next search.
    FRcvdHead = std::max(FRcvdHead, FRcvdEnd - (le - 1));
  }
  FScanPos = FRcvdHead;
  if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
}

void TCustomLineSocket::DeliverLines() {
  while (FLineMode && !Gone()) {
    if (FLineLength > 0) return;  // an outer delivery still offers its line
    // A handler may change the line end between two lines; with none, nothing is split.
    const int le = static_cast<int>(LineEnd.size());
    if (le == 0) return;
    // The next line end at or after the scan position.
    const char* base = FRcvBuf.data();
    int start = std::max(FScanPos, FRcvdHead);
    int found = -1;
    const int last = FRcvdEnd - le;
    const char first = LineEnd[0];
    while (start <= last) {
      const void* hit = std::memchr(base + start, first, static_cast<std::size_t>(last - start + 1));
      if (!hit) break;
      const int i = static_cast<int>(static_cast<const char*>(hit) - base);
      if (std::memcmp(base + i, LineEnd.data(), static_cast<std::size_t>(le)) == 0) {
        found = i;
        break;
      }
      start = i + 1;
    }
    if (found < 0) {
      FScanPos = std::max(FRcvdHead, FRcvdEnd - le + 1);
      return;
    }
    FLineLength = found + le - FRcvdHead;
    FScanPos = found + le;
    FLineFound = true;
    while (FLineMode && FLineLength > 0 && !Gone()) {
      if (OnDataAvailable) {
        TDataAvailable h = OnDataAvailable;
        h(this, 0);  // the handler reads the line, in one or several reads
      } else {
        FRcvdHead += FLineLength;  // nobody takes it: dropped
        FLineLength = 0;
      }
    }
    if (Gone()) return;
    if (FRcvdHead == FRcvdEnd) FRcvdHead = FRcvdEnd = FScanPos = 0;
    if (!FLineMode) {
      DeliverRaw();
      return;
    }
  }
}

void TCustomLineSocket::DeliverRaw() {
  FLineLength = 0;
  while (!FLineMode && BufferedCount() > 0 && !Gone()) {
    if (!OnDataAvailable) {
      FRcvdHead = FRcvdEnd = FScanPos = 0;
      return;
    }
    const int before = BufferedCount();
    TDataAvailable h = OnDataAvailable;
    h(this, 0);
    if (BufferedCount() >= before) return;  // the handler took nothing: wait for it to read
  }
}

void TCustomLineSocket::RedeliverBuffered() {
  int passes = 0;
  for (;;) {
    if (BufferedCount() < 1 || Gone()) return;
    ++passes;
    FLineFound = false;
    const int before = BufferedCount();
    if (FLineMode) {
      TriggerDataAvailable(0);
    } else {
      if (!OnDataAvailable) return;
      DeliverRaw();
    }
    if (Gone()) return;
    if (BufferedCount() < 1) return;
    if (!FLineMode && BufferedCount() >= before) return;
    if (FLineMode && !(passes < 4 || FLineFound)) return;
  }
}

void TCustomLineSocket::WndProc(TMessage& MsgRec) {
  if (MsgRec.Msg == WM_TRIGGER_DATA_AVAILABLE) {
    RedeliverBuffered();
    return;
  }
  TCustomSocksSocket::WndProc(MsgRec);
}

void TCustomLineSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  try {
    DeliverAtClose();
  } catch (...) {
    // The close is reported all the same.
    FreeLineBuffer();
    if (!Gone()) TCustomSocksSocket::TriggerSessionClosed(ErrCode);
    throw;
  }
  if (Gone()) return;
  FreeLineBuffer();
  TCustomSocksSocket::TriggerSessionClosed(ErrCode);
}

void TCustomLineSocket::DeliverAtClose() {
  if (FRcvBuf.empty() || !FLineMode || BufferedCount() <= 0 || Gone()) return;
  if (FSkipToLineEnd) {
    // The tail of a cleared line may be followed by whole lines; the tail itself is dropped.
    SkipClearedLine();
    if (FSkipToLineEnd) {
      FRcvdHead = FRcvdEnd = FScanPos = 0;
      return;
    }
  }
  // Complete lines still buffered (their handler closed or failed before it took them
  // all) come one by one, unless a line is being offered right now.
  if (FLineLength == 0) {
    FScanPos = FRcvdHead;
    ++FSplitDepth;
    try {
      DeliverLines();
    } catch (...) {
      --FSplitDepth;
      throw;
    }
    --FSplitDepth;
    if (Gone() || !FLineMode || BufferedCount() <= 0) return;
  }
  // The last line, without its line end.
  FLineLength = BufferedCount();
  while (FLineMode && FLineLength > 0 && !Gone()) {
    if (OnDataAvailable) {
      TDataAvailable h = OnDataAvailable;
      h(this, 0);
    } else {
      FLineLength = 0;
    }
  }
}

// =======================================================================================
// TCustomSyncSocket, TAsyncSocket, TTambleSocket

TCustomSyncSocket::~TCustomSyncSocket() { Teardown(); }

int TCustomSyncSocket::WaitForFlag(bool& Flag) {
  TDispatchGuard guard(this);
  FTimeStop = pump::GetTickCount64() + static_cast<std::uint64_t>(Timeout > 0 ? Timeout : 0);
  while (!Flag) {
    int wait = -1;
    if (Timeout > 0) {
      const std::uint64_t now = pump::GetTickCount64();
      if (now > FTimeStop) return 12001;
      wait = static_cast<int>(FTimeStop - now) + 1;
    }
    if (pump::Terminating() || FTerminated || Gone()) return 12001;
    WaitForMessages(wait);
  }
  return 0;
}

int TCustomSyncSocket::RunAndWait(bool& Flag, const std::function<void()>& Method) {
  TDispatchGuard guard(this);
  Flag = false;
  if (Method) Method();
  return WaitForFlag(Flag);
}

TAsyncSocket::~TAsyncSocket() { Teardown(); }

TTambleSocket::~TTambleSocket() { Teardown(); }

}  // namespace AsyncSocket
