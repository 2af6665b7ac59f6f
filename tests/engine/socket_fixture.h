// Common parts of the socket tests: a Qt application, sockets released with Free(), and
// an event log that records what each handler saw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/AsyncSocket.h"
#include "support/TestPeers.h"

namespace sockettest {

using namespace AsyncSocket;
using testsupport::WaitUntil;

// A host name that never resolves and never leaves this machine: a label longer than the
// 63 bytes DNS allows is refused by the resolver before it asks anyone.
inline const std::string kUnresolvableHost = std::string(64, 'x') + ".invalid";

class SocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureQtApp(); }

  // A socket that records its events into Log; freed by the fixture.
  TAsyncSocket* NewSocket() {
    auto* s = new TAsyncSocket();
    Owned.emplace_back(s);
    return s;
  }
  // Binds handlers that log every event; lines are read in the data handler when ReadLines.
  void Record(TCustomAsyncSocket* s, bool ReadLines = true) {
    s->OnSessionConnected = [this](TObject*, std::uint16_t e) { Log.push_back("connected:" + std::to_string(e)); };
    s->OnSessionClosed = [this](TObject*, std::uint16_t e) { Log.push_back("closed:" + std::to_string(e)); };
    s->OnError = [this, s](TObject*) { Log.push_back("error:" + std::to_string(s->LastError())); };
    if (ReadLines) {
      s->OnDataAvailable = [this, s](TObject*, std::uint16_t) {
        std::string line;
        s->ReceiveString(line);
        Lines.push_back(line);
      };
    }
  }
  int Count(const std::string& entry) const {
    int n = 0;
    for (const auto& e : Log) n += e == entry;
    return n;
  }
  void ConnectToPeer(TAsyncSocket* s, testsupport::LoopbackListener& peer, int& fd);
  // Lets queued events run for a short while (used to show that nothing else comes).
  void Settle(int Ms = 50) { testsupport::PumpFor(Ms); }

  void TearDown() override { Owned.clear(); }

  std::vector<std::string> Log;
  std::vector<std::string> Lines;
  std::vector<TSocketPtr<TCustomAsyncSocket>> Owned;
};

// Connects s to 127.0.0.1:Port in line mode with LF line ends, the way the IRC engine does.
inline void ConnectLines(TAsyncSocket* s, int Port) {
  s->SetAddr("127.0.0.1");
  s->SetPort(std::to_string(Port));
  s->SetLineMode(true);
  s->LineEnd = "\n";
  s->Connect();
}

// Connects s to peer (see ConnectLines) and waits for its connected report; fd is the peer's
// end. Run it inside ASSERT_NO_FATAL_FAILURE.
inline void SocketTest::ConnectToPeer(TAsyncSocket* s, testsupport::LoopbackListener& peer, int& fd) {
  ConnectLines(s, peer.Port());
  fd = peer.Accept();
  ASSERT_TRUE(WaitUntil([&] { return Count("connected:0") == 1; }));
}

}  // namespace sockettest
