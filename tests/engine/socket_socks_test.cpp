// SOCKS negotiation through real proxies and through a scripted one.
#include <filesystem>

#include "socket_fixture.h"

namespace sockettest {
namespace {
using testsupport::CloseFd;
using testsupport::LoopbackListener;
using testsupport::PeerThread;
using testsupport::WriteAll;

class SocketSocksTest : public SocketTest {
 protected:
  TAsyncSocket* NewSocksSocket(int ProxyPort, const std::string& Level, const std::string& Addr, int DestPort) {
    TAsyncSocket* s = NewSocket();
    Record(s);
    s->OnSocksError = [this](TObject*, int e, const std::string& m) {
      Log.push_back("socks:" + std::to_string(e) + ":" + m);
    };
    s->OnSocksAuthState = [this](TObject*, TSocksAuthState a) { Log.push_back("auth:" + std::to_string(a)); };
    s->SetSocksServer("127.0.0.1");
    s->SetSocksPort(std::to_string(ProxyPort));
    s->SetSocksLevel(Level);
    s->SetAddr(Addr);
    s->SetPort(std::to_string(DestPort));
    s->SetLineMode(true);
    s->LineEnd = "\n";
    return s;
  }
  // A destination that greets every client with one line.
  void StartDestination() {
    // The thread accepts one client within 5 s, sends one line, then holds the connection open
    // until the client ends it or 5 s pass.
    DestThread = std::make_unique<PeerThread>([this] {
      int fd = Dest.Accept(5000);
      if (fd < 0) return;
      WriteAll(fd, "welcome\n");
      testsupport::WaitForEof(fd, 5000);
      CloseFd(fd);
    });
  }
  // The helper script's path is put in front of the arguments. The returned proxy port is 0 when
  // the process could not be started, and each test checks for that.
  int StartProxy(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::ScriptsDir() + "/socks-peer");
    return testsupport::StartServingProcess(Proxy, args);
  }
  void TearDown() override {
    // The sockets are freed first, then the destination listener closes and its thread object is
    // dropped.
    SocketTest::TearDown();
    Dest.Close();
    DestThread.reset();
  }

  LoopbackListener Dest;
  std::unique_ptr<PeerThread> DestThread;
  testsupport::TestProcess Proxy;
};

TEST_F(SocketSocksTest, Socks5ThroughMicrosocks) {
  const int proxy = StartProxy({"microsocks"});
  ASSERT_NE(proxy, 0) << "microsocks could not be started";
  StartDestination();
  TAsyncSocket* s = NewSocksSocket(proxy, "5", "127.0.0.1", Dest.Port());
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "welcome\n");
  EXPECT_EQ(Log, std::vector<std::string>{"connected:0"});
  s->Close();
  // SocksServer reads back empty after the close, while the level set earlier is kept.
  EXPECT_EQ(s->SocksServer(), "");  // every close forgets the proxy
  EXPECT_EQ(s->SocksLevel(), "5");

  // A destination where nothing listens.
  Log.clear();
  s = NewSocksSocket(proxy, "5", "127.0.0.1", testsupport::ClosedLoopbackPort());
  s->Connect();
  // Through a real proxy, a refused destination shows up as a SOCKS error, then a connected report
  // and a closed report that all carry 20008.
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:20008") == 1; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"socks:20008:connection refused", "connected:20008", "closed:20008"}));
}

TEST_F(SocketSocksTest, Socks5LoginThroughMicrosocks) {
  const int proxy = StartProxy({"microsocks", "quibo", "s3cret"});
  ASSERT_NE(proxy, 0);
  StartDestination();
  TAsyncSocket* s = NewSocksSocket(proxy, "5", "127.0.0.1", Dest.Port());
  s->SocksAuthentication = socksAuthenticateUsercode;
  s->SocksUsercode = "quibo";
  s->SocksPassword = "s3cret";
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  // The two auth entries mark the login exchange; they come before the connect is reported.
  EXPECT_EQ(Log, (std::vector<std::string>{"auth:0", "auth:1", "connected:0"}));

  Log.clear();
  s = NewSocksSocket(proxy, "5", "127.0.0.1", Dest.Port());
  s->SocksAuthentication = socksAuthenticateUsercode;
  s->SocksUsercode = "quibo";
  s->SocksPassword = "wrong";
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:20015") == 1; }));
  EXPECT_EQ(Log, (std::vector<std::string>{"auth:0", "socks:20015:socks authentication failed", "connected:20015",
                                           "closed:20015"}));

  // Without offering the login, a proxy that demands it is refused: nothing is sent.
  Log.clear();
  s = NewSocksSocket(proxy, "5", "127.0.0.1", Dest.Port());
  s->SocksUsercode = "quibo";
  s->SocksPassword = "s3cret";
  // SocksAuthentication is left at its default here, so the login is not offered even though a
  // user and password are set.
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:20003") == 1; }));
  EXPECT_EQ(Log.front(), "socks:20003:authentification method not acceptable");
}

TEST_F(SocketSocksTest, Socks4ThroughDante) {
  // Each process gets its own temporary directory for the proxy, named after the process id; it is
  // removed at the end of the test.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quibo-dante-" + std::to_string(::getpid()));
  const int proxy = StartProxy({"danted", dir.string()});
  ASSERT_NE(proxy, 0) << "danted could not be started";
  StartDestination();
  TAsyncSocket* s = NewSocksSocket(proxy, "4", "127.0.0.1", Dest.Port());
  s->SocksUsercode = "quibo";
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }, 10000));
  EXPECT_EQ(Lines[0], "welcome\n");
  EXPECT_EQ(Log, std::vector<std::string>{"connected:0"});
  s->Close();

  Log.clear();
  s = NewSocksSocket(proxy, "4a", "localhost", Dest.Port());
  // The level is stored in upper case, so "4a" reads back as "4A".
  EXPECT_EQ(s->SocksLevel(), "4A");
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:20016") == 1; }, 10000));
  EXPECT_EQ(Log.front(), "socks:20016:request rejected or failed");
  std::filesystem::remove_all(dir);
}

// A proxy that answers from a script: each step reads a number of bytes, then writes.
struct Step {
  // The number of bytes the scripted proxy reads before it writes; 0 means it writes without
  // reading.
  std::size_t read;
  std::string write;
  // When set, the reply goes out one byte every 3 ms, so the client meets each reply split over
  // many reads.
  bool bytewise = false;
};

class SocketSocksScriptTest : public SocketSocksTest {
 protected:
  void RunScript(std::vector<Step> steps) {
    // The steps are captured by value, since the vector passed to RunScript is gone once it
    // returns. Every step that is reached adds one entry to Requests, an empty one for a 0-byte
    // read. A short read stops the script.
    Script = std::make_unique<PeerThread>([this, steps] {
      int fd = ProxyListener->Accept(5000);
      if (fd < 0) return;
      for (const auto& st : steps) {
        std::string got;
        if (st.read && !testsupport::ReadExactly(fd, got, st.read)) break;
        Requests.push_back(got);
        if (!st.bytewise) {
          WriteAll(fd, st.write);
          continue;
        }
        for (char c : st.write) {
          WriteAll(fd, std::string(1, c));
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
      }
      // After its last step the proxy keeps the connection open, for up to 5 s, until the client
      // ends it.
      testsupport::WaitForEof(fd, 5000);
      CloseFd(fd);
    });
  }
  void TearDown() override {
    SocketSocksTest::TearDown();
    Script.reset();
    ProxyListener.reset();
  }
  // Two bytes, high byte first: 1080 gives 0x04 then 0x38.
  static std::string Port(int p) { return {char(p >> 8), char(p & 0xFF)}; }
  std::unique_ptr<LoopbackListener> ProxyListener = std::make_unique<LoopbackListener>();
  std::unique_ptr<PeerThread> Script;
  std::vector<std::string> Requests;
};

TEST_F(SocketSocksScriptTest, RepliesSplitByteByByteWithANameAndDataBehind) {
  TAsyncSocket* s = NewSocksSocket(ProxyListener->Port(), "5", "irc.example", 6667);
  s->SocksAuthentication = socksAuthenticateUsercode;
  s->SocksUsercode = "u";
  s->SocksPassword = "pw";
  // The bound reply names a 12-byte host: the length byte 0x0c, then "proxy.exampl" and 2 port
  // bytes. With the byte-by-byte writes, the client must wait for the name's full length.
  const std::string bound = std::string("\x05\x00\x00\x03\x0c", 5) + "proxy.exampl" + Port(1080);
  // The expected requests fix the read sizes: a 3-byte greeting, a 6-byte login (1+1+"u"+1+"pw")
  // and an 18-byte connect request (5 header bytes + the 11 bytes of "irc.example" + 2 port
  // bytes).
  RunScript({{3, std::string("\x05\x02", 2), true},
             {6, std::string("\x01\x00", 2), true},
             {18, bound, true},
             {0, "irc line\n"}});
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "irc line\n");
  EXPECT_EQ(Log, (std::vector<std::string>{"auth:0", "auth:1", "connected:0"}));
  ASSERT_EQ(Requests.size(), 4u);
  EXPECT_EQ(Requests[0], std::string("\x05\x01\x02", 3));
  EXPECT_EQ(Requests[1], std::string("\x01\x01u\x02pw", 6));
  EXPECT_EQ(Requests[2], std::string("\x05\x01\x00\x03\x0birc.example", 16) + Port(6667));
}

TEST_F(SocketSocksScriptTest, BoundIpv6AddressAndReadAheadInOneSegment) {
  TAsyncSocket* s = NewSocksSocket(ProxyListener->Port(), "5", "127.0.0.1", 6667);
  const std::string bound = std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x01') + Port(1) + "a\nb\n";
  RunScript({{3, std::string("\x05\x00", 2)}, {16, bound}});
  s->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 2; }));
  EXPECT_EQ(Lines, (std::vector<std::string>{"a\n", "b\n"}));
}

TEST_F(SocketSocksScriptTest, ReplyCodes) {
  struct Case {
    std::string level;
    std::vector<Step> steps;
    std::string error;
  };
  const std::string hello5("\x05\x00", 2);
  auto v5reply = [](int code) {
    // A 10-byte reply: version, the code under test, a zero byte, address type 1, then 4 address
    // and 2 port bytes, all zero.
    return std::string("\x05", 1) + char(code) + std::string("\x00\x01", 2) + std::string(6, '\0');
  };
  std::vector<Case> cases = {
      {"5", {{3, hello5}, {16, v5reply(1)}}, "20004:general SOCKS server failure"},
      {"5", {{3, hello5}, {16, v5reply(2)}}, "20005:connection not allowed by ruleset"},
      {"5", {{3, hello5}, {16, v5reply(3)}}, "20006:network unreachable"},
      {"5", {{3, hello5}, {16, v5reply(4)}}, "20007:host unreachable"},
      {"5", {{3, hello5}, {16, v5reply(5)}}, "20008:connection refused"},
      {"5", {{3, hello5}, {16, v5reply(6)}}, "20009:time to live expired"},
      {"5", {{3, hello5}, {16, v5reply(7)}}, "20010:command not supported"},
      {"5", {{3, hello5}, {16, v5reply(8)}}, "20011:address type not supported"},
      {"5", {{3, hello5}, {16, v5reply(9)}}, "20012:unassigned error #9"},
      {"5", {{3, std::string("\x04\x00", 2)}}, "20002:socks version error"},
      {"5", {{3, std::string("\x05\x02", 2)}}, "20003:authentification method not acceptable"},
      {"5", {{3, std::string("\x05\xff", 2)}}, "20003:authentification method not acceptable"},
      {"5", {{3, hello5}, {16, std::string("\x05\x00\x00\x05\x00", 5)}}, "20011:address type not supported"},
      {"4", {{15, std::string("\x00\x5b", 2) + std::string(6, '\0')}}, "20016:request rejected or failed"},
      {"4", {{15, std::string("\x00\x5c", 2) + std::string(6, '\0')}}, "20008:connection refused"},
      {"4", {{15, std::string("\x00\x5d", 2) + std::string(6, '\0')}}, "20015:authentification failed"},
      {"4", {{15, std::string("\x00\x63", 2) + std::string(6, '\0')}}, "20012:unassigned error #99"},
      {"4", {{15, std::string("\x04\x5a", 2) + std::string(6, '\0')}}, "20002:socks version error"},
  };
  for (const auto& c : cases) {
    Log.clear();
    Requests.clear();
    // Each case gets a new listener, because the previous script accepted its one connection and
    // is done.
    ProxyListener = std::make_unique<LoopbackListener>();
    TAsyncSocket* s = NewSocksSocket(ProxyListener->Port(), c.level, "127.0.0.1", 6667);
    s->SocksUsercode = "abcdef";  // version 4: 8 bytes + user id + NUL = 15
    RunScript(c.steps);
    s->Connect();
    const std::string code = c.error.substr(0, 5);
    ASSERT_TRUE(WaitUntil([&] { return Count("closed:" + code) == 1; })) << c.error << ::testing::PrintToString(Log);
    // Each failure yields exactly three entries, in this order: the SOCKS error, a connected
    // report carrying its code, and a closed report with the same code.
    EXPECT_EQ(Log, (std::vector<std::string>{"socks:" + c.error, "connected:" + code, "closed:" + code}));
    Script.reset();
  }
}

// A proxy that accepts and then stays silent, or stops half-way, fails the connect after the
// negotiation's time limit with a socket error; a negotiation that ends in time is left alone.
TEST_F(SocketSocksScriptTest, NegotiationHasATimeLimit) {
  const std::string bound = std::string("\x05\x00\x00\x01", 4) + std::string(6, '\0');
  struct Case {
    const char* name;
    bool login;
    std::vector<Step> steps;
    std::vector<std::string> log;
  } cases[] = {
      {"silent after the accept",
       false,
       {},
       {"socks:10060:socks negotiation timed out", "connected:10060", "closed:10060"}},
      {"silent after the login reply",
       true,
       {{3, std::string("\x05\x02", 2)}, {6, std::string("\x01\x00", 2)}},
       {"auth:0", "auth:1", "socks:10060:socks negotiation timed out", "connected:10060", "closed:10060"}},
      {"done in time", false, {{3, std::string("\x05\x00", 2)}, {16, bound}}, {"connected:0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log.clear();
    ProxyListener = std::make_unique<LoopbackListener>();
    TAsyncSocket* s = NewSocksSocket(ProxyListener->Port(), "5", "127.0.0.1", 6667);
    // With a 300 ms limit, the two silent cases end in error 10060 shortly after the connect.
    s->SocksTimeoutMs = 300;
    if (c.login) {
      s->SocksAuthentication = socksAuthenticateUsercode;
      s->SocksUsercode = "u";
      s->SocksPassword = "pw";
    }
    RunScript(c.steps);
    s->Connect();
    ASSERT_TRUE(WaitUntil([&] { return Log.size() == c.log.size(); }));
    // 600 ms is twice the limit. After the "done in time" case connects, no timeout report may
    // still arrive.
    Settle(600);  // past the limit: nothing more comes
    EXPECT_EQ(Log, c.log);
    s->Close();
    Script.reset();
  }
}

TEST_F(SocketSocksTest, FieldsThatDoNotFitAreRefusedBeforeConnecting) {
  struct Case {
    std::string addr, user, pass;
  } cases[] = {
      {std::string(256, 'a'), "", ""},
      {"host", std::string(256, 'u'), ""},
      {"host", "", std::string(256, 'p')},
      {"host", std::string("u\0x", 3), ""},
  };
  for (const auto& c : cases) {
    Log.clear();
    // Each case has a field that cannot be sent: 256 bytes exceed what a one-byte length prefix
    // can express, and the user name holds a NUL. Connect refuses at once with 10022, so no proxy
    // has to be running on 1080.
    TAsyncSocket* s = NewSocksSocket(1080, "5", c.addr, 6667);
    s->SocksAuthentication = socksAuthenticateUsercode;
    s->SocksUsercode = c.user;
    s->SocksPassword = c.pass;
    s->Connect();
    EXPECT_EQ(Log, std::vector<std::string>{"error:10022"});
    EXPECT_EQ(s->State(), wsClosed);
  }
  TAsyncSocket* s = NewSocksSocket(1080, "5", "host", 6667);
  s->SetProto("udp");
  s->Connect();
  // A UDP socket with a SOCKS server set is refused with 10043.
  EXPECT_EQ(s->LastError(), 10043);
  s->SetSocksLevel("6");
  // An unknown level is ignored, and the previous level "5" stays.
  EXPECT_EQ(s->SocksLevel(), "5");
}

}  // namespace
}  // namespace sockettest
