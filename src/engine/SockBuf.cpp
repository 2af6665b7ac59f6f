/*
 * Implements TBuffer as a block that never wraps. Write appends at FWrCount, Peek exposes the
 * bytes from FRdCount up to FWrCount, and Remove advances FRdCount. Once everything written has
 * been read, both counts go back to 0 and the block is reused from its start. Until then, Write
 * fills only the space left after FWrCount and returns 0 when none is left.
 */
#include "engine/SockBuf.h"

#include <algorithm>
#include <cstring>

namespace SockBuf {

TBuffer::TBuffer(int Size) { SetSize(Size); }

void TBuffer::SetSize(int Value) {
  if (Value <= 0) Value = 1514;
  if (Value == FBufSize && FBuf) return;
  // The copy starts at the block's start, read bytes included, so FRdCount keeps its offset. For
  // example, with 100 written, 40 read and a new size of 60, the counts become 60 and 40, leaving
  // 20 unread.
  if (FWrCount != FRdCount) {
    // Keep what was written, as far as the new block holds it.
    auto block = std::make_unique<char[]>(static_cast<std::size_t>(Value));
    const int keep = std::min(FWrCount, Value);
    std::memcpy(block.get(), FBuf.get(), static_cast<std::size_t>(keep));
    FBuf = std::move(block);
    FWrCount = keep;
    FRdCount = std::min(FRdCount, keep);
  } else {
    FBuf = std::make_unique<char[]>(static_cast<std::size_t>(Value));
    FWrCount = 0;
    FRdCount = 0;
  }
  FBufSize = Value;
}

int TBuffer::Write(const void* Data, int Len) {
  const int room = FBufSize - FWrCount;
  if (room <= 0 || Len <= 0 || !Data) return 0;
  const int n = std::min(room, Len);
  std::memcpy(FBuf.get() + FWrCount, Data, static_cast<std::size_t>(n));
  FWrCount += n;
  return n;
}

const char* TBuffer::Peek(int& Len) const {
  Len = FWrCount - FRdCount;
  if (Len <= 0) {
    Len = 0;
    return nullptr;
  }
  return FBuf.get() + FRdCount;
}

int TBuffer::Remove(int Len) {
  const int unread = FWrCount - FRdCount;
  if (unread <= 0 || Len <= 0) return 0;
  const int n = std::min(Len, unread);
  FRdCount += n;
  if (FRdCount >= FWrCount) {
    FRdCount = 0;
    FWrCount = 0;
  }
  return n;
}

}  // namespace SockBuf
