// Send buffer chunks.
#include <gtest/gtest.h>

#include <string>

#include "engine/SockBuf.h"

namespace {
using SockBuf::TBuffer;

std::string Unread(const TBuffer& b) {
  int len = 0;
  const char* p = b.Peek(len);
  return p ? std::string(p, static_cast<std::size_t>(len)) : std::string();
}

TEST(SockBuf, WritePeekRemove) {
  TBuffer b(8);
  EXPECT_EQ(b.Write("abcdef", 6), 6);
  EXPECT_EQ(b.Write("ghijk", 5), 2);  // only what fits
  EXPECT_EQ(b.Write("x", 1), 0);      // full
  EXPECT_EQ(Unread(b), "abcdefgh");
  EXPECT_EQ(b.Remove(3), 3);
  EXPECT_EQ(Unread(b), "defgh");
  EXPECT_EQ(b.Remove(100), 5);  // all of it: both positions back to the start
  EXPECT_EQ(b.WrCount(), 0);
  EXPECT_EQ(b.RdCount(), 0);
  int len = 7;
  EXPECT_EQ(b.Peek(len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(b.Remove(1), 0);
  EXPECT_EQ(b.Write(std::string("a\0b", 3).data(), 3), 3);  // NUL bytes are data
  EXPECT_EQ(Unread(b), std::string("a\0b", 3));
}

TEST(SockBuf, Capacity) {
  EXPECT_EQ(TBuffer(0).Size(), 1514);
  EXPECT_EQ(TBuffer(-5).Size(), 1514);
  TBuffer b(16);
  b.Write("0123456789", 10);
  b.Remove(2);
  b.SetSize(32);  // growing keeps the unread bytes
  EXPECT_EQ(Unread(b), "23456789");
  b.SetSize(4);  // shrinking keeps what fits and never writes past the new block
  EXPECT_EQ(b.Size(), 4);
  EXPECT_EQ(Unread(b), "23");
  EXPECT_EQ(b.Write("zz", 2), 0);
}

}  // namespace
