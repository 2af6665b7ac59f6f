// Line mode against a scripted loopback peer.
#include <QTimer>
#include <chrono>
#include <thread>

#include "socket_fixture.h"

namespace sockettest {
namespace {
using testsupport::CloseFd;
using testsupport::LoopbackListener;
using testsupport::WriteAll;

class SocketLineTest : public SocketTest {
 protected:
  // Connects a line-mode socket (LF line ends) to a fresh peer; returns the peer's end.
  int Open(TAsyncSocket*& s, bool ReadLines = true) {
    s = NewSocket();
    Record(s, ReadLines);
    ConnectLines(s, Peer.Port());
    const int fd = Peer.Accept();
    EXPECT_TRUE(WaitUntil([&] { return Count("connected:0") >= 1; }));
    return fd;
  }
  LoopbackListener Peer;
};

TEST_F(SocketLineTest, LinesSplitOverReadsAndTheLastLineAtClose) {
  TAsyncSocket* s;
  int fd = Open(s);
  ASSERT_TRUE(WriteAll(fd, "A\nB\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
  ASSERT_TRUE(WriteAll(fd, "C1"));
  Settle();
  EXPECT_EQ(Lines.size(), 2u);  // incomplete: kept
  ASSERT_TRUE(WriteAll(fd, "\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 3; }));
  EXPECT_EQ(Lines, (std::vector<std::string>{"A\n", "B\n", "C1\r\n"}));

  s->OnSessionClosed = [&](TObject*, std::uint16_t e) { Log.push_back("closed:" + std::to_string(e)); };
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    Lines.push_back(s->ReceiveStr());
    Log.push_back("line");
  };
  ASSERT_TRUE(WriteAll(fd, std::string("ta\0il", 5)));
  CloseFd(fd);
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));
  Settle();
  EXPECT_EQ(Lines.back(), std::string("ta\0il", 5));  // delivered without line end, NUL kept
  EXPECT_EQ(Log, (std::vector<std::string>{"connected:0", "line", "closed:0"}));
}

// A peer that sends faster than the handlers keep up must not hold the event loop: between
// reads the loop gets its turn (timers fire, the window repaints) while lines keep coming.
TEST_F(SocketLineTest, AFloodLeavesTheEventLoopItsTurns) {
  TAsyncSocket* s;
  int fd = Open(s, false);
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(0);
  std::vector<int> turnAtLine;
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    std::string line;
    s->ReceiveString(line);
    turnAtLine.push_back(turns);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  };
  // 4 MB of 1 KB lines, sent as fast as the client takes them.
  constexpr int kLines = 4000;
  testsupport::PeerThread peer([fd] {
    std::string all;
    for (int i = 0; i < kLines; ++i) all += std::string(1023, 'a' + i % 26) + "\n";
    WriteAll(fd, all);
  });
  ASSERT_TRUE(WaitUntil([&] { return turnAtLine.size() == static_cast<std::size_t>(kLines); }, 60000));
  peer.Join();
  ticker.stop();
  // About 400 ms of handling: with a turn every few milliseconds the ticker fires many times
  // while the lines are handled, not once or twice around all of them.
  EXPECT_GE(turnAtLine.back() - turnAtLine.front(), 5);
  CloseFd(fd);
}

// A line over the limit is dropped whole: its tail, up to and including its line end, never
// arrives as a line of its own, however the bytes are split into reads.
TEST_F(SocketLineTest, OverlongLineIsDroppedWholeAndTheNextLineArrives) {
  struct Case {
    const char* name;
    std::string lineEnd;
    std::vector<std::string> reads;  // after the 65537 bytes without a line end
    bool closeAfter;
    std::vector<std::string> lines;
  } cases[] = {
      {"tail and next line at once", "\n", {"PRIVMSG #c :forged\nX\n"}, false, {"X\n"}},
      {"tail over two reads", "\n", {"QUIT :a", "b\nX\nY\n"}, false, {"X\n", "Y\n"}},
      {"line end split between reads", "\r\n", {"tail\r", "\nX\r\n"}, false, {"X\r\n"}},
      {"tail at the close", "\n", {"tail without end"}, true, {}},
      {"tail then a last line at the close", "\n", {"tail\nlast"}, true, {"last"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lines.clear();
    Log.clear();
    TAsyncSocket* s;
    int fd = Open(s);
    s->LineEnd = c.lineEnd;
    ASSERT_TRUE(WriteAll(fd, std::string(65537, 'j')));
    ASSERT_TRUE(WaitUntil([&] { return s->ReadCount() >= 65537; }));
    int sent = 65537;
    for (const auto& r : c.reads) {
      ASSERT_TRUE(WriteAll(fd, r));
      sent += static_cast<int>(r.size());
      ASSERT_TRUE(WaitUntil([&] { return s->ReadCount() >= sent; }));
    }
    if (c.closeAfter) {
      CloseFd(fd);
      ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 1; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Lines.size() >= c.lines.size(); }));
    }
    Settle();
    EXPECT_EQ(Lines, c.lines);
    if (!c.closeAfter) {
      s->Close();
      CloseFd(fd);
    }
  }
}

TEST_F(SocketLineTest, ALimitHandlerMayKeepTheData) {
  TAsyncSocket* s;
  int fd = Open(s);
  int limitCalls = 0;
  s->LineLimit = 10;
  s->OnLineLimitExceeded = [&](TObject*, int n, bool& clear) {
    ++limitCalls;
    EXPECT_GT(n, 10);
    clear = false;
  };
  ASSERT_TRUE(WriteAll(fd, "0123456789abc"));
  ASSERT_TRUE(WaitUntil([&] { return limitCalls == 1; }));
  ASSERT_TRUE(WriteAll(fd, "\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "0123456789abc\n");
  CloseFd(fd);
}

TEST_F(SocketLineTest, UnreadLineIsOfferedAgainAndWithoutHandlerDropped) {
  TAsyncSocket* s;
  int fd = Open(s, false);
  int offers = 0;
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    ++offers;
    EXPECT_EQ(s->RcvdCount(), offers <= 3 ? 6 : 5);
    if (offers < 3) return;  // not read: offered again
    std::string part;
    char buf[3];
    const int n = s->Receive(buf, 3);  // a line may be read in pieces
    part.assign(buf, static_cast<std::size_t>(n));
    Lines.push_back(part + s->ReceiveStr());
  };
  ASSERT_TRUE(WriteAll(fd, "first\nnext\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
  EXPECT_EQ(offers, 4);
  EXPECT_EQ(Lines, (std::vector<std::string>{"first\n", "next\n"}));

  s->OnDataAvailable = nullptr;
  ASSERT_TRUE(WriteAll(fd, "dropped\n"));
  ASSERT_TRUE(WaitUntil([&] { return s->ReadCount() >= 19; }));
  Settle();
  s->OnDataAvailable = [&](TObject*, std::uint16_t) { Lines.push_back(s->ReceiveStr()); };
  ASSERT_TRUE(WriteAll(fd, "kept\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 3; }));
  EXPECT_EQ(Lines[2], "kept\n");
  CloseFd(fd);
}

TEST_F(SocketLineTest, CrLfLineEndSplitBetweenReads) {
  TAsyncSocket* s;
  int fd = Open(s);
  s->LineEnd = "\r\n";
  ASSERT_TRUE(WriteAll(fd, "ab\r"));
  ASSERT_TRUE(WaitUntil([&] { return s->ReadCount() == 3; }));
  ASSERT_TRUE(WriteAll(fd, "\nc\rd\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
  EXPECT_EQ(Lines, (std::vector<std::string>{"ab\r\n", "c\rd\r\n"}));
  CloseFd(fd);
}

TEST_F(SocketLineTest, LineEditing) {
  struct Case {
    std::vector<std::string> reads;
    std::string line;
  } cases[] = {
      {{"ab\bc\n"}, "ac\n"},
      {{"abc\tx\n"}, "abc     x\n"},
      {{"abc", "\b\bz\n"}, "az\n"},  // backspaces reach bytes of an earlier read
      {{"\b\bq\n"}, "q\n"},
  };
  for (const auto& c : cases) {
    Lines.clear();
    Log.clear();
    TAsyncSocket* s;
    int fd = Open(s);
    s->LineEdit = true;
    for (const auto& r : c.reads) {
      const int before = s->ReadCount();
      ASSERT_TRUE(WriteAll(fd, r));
      ASSERT_TRUE(WaitUntil([&] { return s->ReadCount() >= before + static_cast<int>(r.size()); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
    EXPECT_EQ(Lines[0], c.line);
    s->Close();
    CloseFd(fd);
  }
}

TEST_F(SocketLineTest, EchoSendWithLineEndAndRawMode) {
  TAsyncSocket* s;
  int fd = Open(s);
  EXPECT_EQ(s->SendWithLineEnd("abc"), 5);  // also with a one-byte line end
  std::string got;
  ASSERT_TRUE(testsupport::ReadExactly(fd, got, 4));
  EXPECT_EQ(got, "abc\n");
  EXPECT_EQ(s->SendWithLineEnd(""), 0);

  // A handler that leaves line mode gets the rest raw.
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    Lines.push_back(s->ReceiveStr());
    if (s->LineMode()) s->SetLineMode(false);
  };
  ASSERT_TRUE(WriteAll(fd, "head\nraw1\nraw2"));
  ASSERT_TRUE(WaitUntil([&] {
    std::string all;
    for (const auto& l : Lines) all += l;
    return all == "head\nraw1\nraw2";
  }));
  EXPECT_EQ(Lines[0], "head\n");
  // Back to lines: buffered bytes are delivered under the new mode.
  s->OnDataAvailable = [&](TObject*, std::uint16_t) { Lines.push_back(s->ReceiveStr()); };
  Lines.clear();
  s->SetLineMode(true);
  ASSERT_TRUE(WriteAll(fd, "x\ny\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
  EXPECT_EQ(Lines, (std::vector<std::string>{"x\n", "y\n"}));

  s->LineEcho = true;
  ASSERT_TRUE(WriteAll(fd, "echo\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 3; })) << ::testing::PrintToString(Lines);
  ASSERT_TRUE(testsupport::ReadExactly(fd, got, 5)) << ::testing::PrintToString(got);
  EXPECT_EQ(got, "echo\n");
  CloseFd(fd);
}

// A handler that changes the line end between lines: the rest is split by the new one.
TEST_F(SocketLineTest, LineEndChangedByTheHandler) {
  TAsyncSocket* s;
  int fd = Open(s, false);
  s->OnDataAvailable = [&](TObject*, std::uint16_t) {
    Lines.push_back(s->ReceiveStr());
    if (Lines.size() == 1) s->LineEnd = "";  // splitting off
    if (Lines.size() == 2) s->LineEnd = "\r\n";
  };
  ASSERT_TRUE(WriteAll(fd, "a\nb\nc\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  Settle();
  EXPECT_EQ(Lines, std::vector<std::string>{"a\n"});
  s->LineEnd = "\n";
  ASSERT_TRUE(WriteAll(fd, "d\r\ne\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() >= 4; })) << ::testing::PrintToString(Lines);
  EXPECT_EQ(Lines, (std::vector<std::string>{"a\n", "b\n", "c\nd\r\n", "e\r\n"}));
  CloseFd(fd);
}

// A handler that flushes (pumping messages) while more lines arrive: each line once, in order.
TEST_F(SocketLineTest, FlushInsideTheLineHandler) {
  for (bool readFirst : {true, false}) {
    Lines.clear();
    Log.clear();
    TAsyncSocket* s;
    int fd = Open(s, false);
    int offers = 0;
    const std::string big(2 * 1024 * 1024, 'z');
    s->OnDataAvailable = [&](TObject*, std::uint16_t) {
      ++offers;
      if (offers == 1) {
        if (readFirst) Lines.push_back(s->ReceiveStr());
        s->Send(big.data(), static_cast<int>(big.size()));
        s->Flush();  // the peer sends two more lines before it reads
        if (!readFirst) Lines.push_back(s->ReceiveStr());
        return;
      }
      Lines.push_back(s->ReceiveStr());
    };
    testsupport::PeerThread peer([&] {
      WriteAll(fd, "first\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      WriteAll(fd, "second\nthi");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      WriteAll(fd, "rd\nfourth\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::string got;
      testsupport::ReadExactly(fd, got, big.size(), 10000);
    });
    ASSERT_TRUE(WaitUntil([&] { return Lines.size() >= 4; }, 10000)) << readFirst;
    peer.Join();
    Settle();
    EXPECT_EQ(Lines, (std::vector<std::string>{"first\n", "second\n", "third\n", "fourth\n"})) << readFirst;
    s->Close();
    CloseFd(fd);
  }
}

}  // namespace
}  // namespace sockettest
