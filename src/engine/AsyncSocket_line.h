// TCustomLineSocket (line mode) and TCustomSyncSocket (the synchronous wait) of the
// socket component. Users include "engine/AsyncSocket.h".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/AsyncSocket_socks.h"

namespace AsyncSocket {

class TCustomLineSocket : public TCustomSocksSocket {
 public:
  TCustomLineSocket() = default;

  bool LineMode() const { return FLineMode; }
  virtual void SetLineMode(bool Value);
  std::string LineEnd = "\r\n";
  int LineLimit = 65536;
  bool LineEcho = false;
  bool LineEdit = false;
  TLineLimitEvent OnLineLimitExceeded;

  int RcvdCount() override;
  virtual int SendWithLineEnd(const std::string& S);

 protected:
  ~TCustomLineSocket() override;

  void WndProc(TMessage& MsgRec) override;
  bool TriggerDataAvailable(std::uint16_t ErrCode) override;
  void TriggerSessionClosed(std::uint16_t ErrCode) override;
  int RecvRaw(void* Buffer, int BufferSize, int Flags) override;
  virtual void TriggerLineLimitExceeded(int Cnt, bool& ClearData);
  virtual void ApplyLineEdit(int& OldCount, int& NewCount);
  int BufferedCount() const { return FRcvdEnd - FRcvdHead; }

 private:
  void RedeliverBuffered();
  void DeliverLines();
  void DeliverRaw();
  void CompactBuffer();
  void FreeLineBuffer();
  void DeliverAtClose();
  // Drops the buffered bytes of a line cleared for its length, up to and including its end.
  void SkipClearedLine();

  bool FLineMode = false;
  // Received bytes not consumed yet are FRcvBuf[FRcvdHead, FRcvdEnd); the offered line
  // is its first FLineLength bytes; the line end search resumes at FScanPos.
  std::vector<char> FRcvBuf;
  int FRcvdHead = 0;
  int FRcvdEnd = 0;
  int FScanPos = 0;
  int FLineLength = 0;
  bool FLineClearData = false;
  bool FLineFound = false;
  // The rest of a line cleared for its length is still coming: bytes are dropped up to and
  // including the next line end.
  bool FSkipToLineEnd = false;
  int FSplitDepth = 0;
};

// ---------------------------------------------------------------------------------------

class TCustomSyncSocket : public TCustomLineSocket {
 public:
  TCustomSyncSocket() = default;

  // Milliseconds a wait may take; 0 waits without limit.
  int Timeout = 0;
  virtual int WaitForFlag(bool& Flag);
  virtual int RunAndWait(bool& Flag, const std::function<void()>& Method);

 protected:
  ~TCustomSyncSocket() override;

  std::uint64_t FTimeStop = 0;
};

}  // namespace AsyncSocket
