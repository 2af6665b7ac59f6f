// One chunk of a socket's send queue: a fixed block that is written at its end and
// read from its front.
#pragma once

#include <cstddef>
#include <memory>

namespace SockBuf {

class TBuffer {
 public:
  explicit TBuffer(int Size);
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  int Size() const { return FBufSize; }
  // A capacity of 0 or less becomes 1514. Unread bytes are kept as far as they fit.
  void SetSize(int Value);
  // Copies as much as fits; returns the count (0 when the chunk is full).
  int Write(const void* Data, int Len);
  // The first unread byte and the unread count; nullptr and 0 when nothing is unread.
  const char* Peek(int& Len) const;
  // Consumes up to Len unread bytes; returns the count consumed.
  int Remove(int Len);
  int WrCount() const { return FWrCount; }
  int RdCount() const { return FRdCount; }

 private:
  std::unique_ptr<char[]> FBuf;
  int FBufSize = 0;
  int FWrCount = 0;
  int FRdCount = 0;
};

}  // namespace SockBuf
