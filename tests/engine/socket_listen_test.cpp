// Listening, accepting, adopting a connection, and datagrams.
#include "socket_fixture.h"

namespace sockettest {
namespace {

class SocketListenTest : public SocketTest {};

// This test chains a full server cycle: listen, accept through the handler, hand the accepted
// handle to another socket, send from it and close it, then try the same port a second time.
TEST_F(SocketListenTest, ListenAcceptDupSendClose) {
  TAsyncSocket* server = NewSocket();
  TAsyncSocket* client = NewSocket();
  TAsyncSocket* accepted = NewSocket();
  Record(client);
  Record(accepted);
  int available = 0;
  server->OnSessionAvailable = [&](TObject*, std::uint16_t e) {
    EXPECT_EQ(e, 0);
    ++available;
    // Dup makes `accepted` take over the handle that Accept returns, and the socket becomes
    // connected at once.
    accepted->Dup(server->Accept());
  };
  server->SetAddr("127.0.0.1");
  // Port "0" lets the system choose a free port. GetSocketPort then reads back the port actually
  // bound, which must differ from "0".
  server->SetPort("0");
  server->Listen();
  ASSERT_EQ(server->State(), wsListening);
  const std::string port = server->GetSocketPort();
  ASSERT_NE(port, "0");
  EXPECT_EQ(server->GetSocketAddr(), "127.0.0.1");

  ConnectLines(client, std::stoi(port));
  ASSERT_TRUE(WaitUntil([&] { return available == 1 && Count("connected:0") == 1; }));
  EXPECT_EQ(accepted->State(), wsConnected);
  // Still one: the only connected report is the client's own.
  EXPECT_EQ(Count("connected:0"), 1);  // the adopted socket raises no connect event
  accepted->SendString("hello\n");
  ASSERT_TRUE(WaitUntil([&] { return Lines.size() == 1; }));
  EXPECT_EQ(Lines[0], "hello\n");
  accepted->Close();
  // Both recorded sockets report a close with code 0: the one closed locally and the client that
  // sees the peer go away.
  ASSERT_TRUE(WaitUntil([&] { return Count("closed:0") == 2; }));
  EXPECT_EQ(client->State(), wsClosed);

  // The port is taken while the listener lives.
  TAsyncSocket* second = NewSocket();
  second->SetAddr("127.0.0.1");
  second->SetPort(port);
  try {
    // A bind failure in Listen is thrown as ESocketException, with the error code and text in its
    // message. It also leaves LastError at 10048, the state closed and no handle behind.
    second->Listen();
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Error 10048 in function Bind\r\nAddress already in use");
  }
  EXPECT_EQ(second->LastError(), 10048);
  EXPECT_EQ(second->State(), wsClosed);
  EXPECT_EQ(second->HSocket(), INVALID_SOCKET);  // not left open
}

TEST_F(SocketListenTest, Refusals) {
  TAsyncSocket* s = NewSocket();
  s->OnError = [&](TObject*) { Log.push_back("error:" + std::to_string(s->LastError())); };
  // A socket that never opened a handle refuses Accept, Dup and the address queries. It sets 10022
  // and returns INVALID_SOCKET or the text "error".
  EXPECT_EQ(s->Accept(), INVALID_SOCKET);
  EXPECT_EQ(s->LastError(), 10022);
  s->Dup(0);
  EXPECT_EQ(s->LastError(), 10022);
  EXPECT_EQ(s->PeerAddr(), "error");
  EXPECT_EQ(s->PeerPort(), "error");
  EXPECT_EQ(s->GetSocketPort(), "error");
  // Without a port, Listen does not throw here; it reports 10022 through OnError.
  s->Listen();  // no port
  EXPECT_EQ(Log.back(), "error:10022");
  s->SetSocksServer("127.0.0.1");
  s->SetPort("0");
  s->SetAddr("127.0.0.1");
  Log.clear();
  // Once a SOCKS server is set, Listen is refused with a single error report and the socket stays
  // closed.
  s->Listen();
  EXPECT_EQ(Log.size(), 1u);  // "Listening is not supported thru socks server"
  EXPECT_EQ(s->State(), wsClosed);
}

TEST_F(SocketListenTest, Datagrams) {
  TAsyncSocket* rx = NewSocket();
  rx->SetProto("udp");
  rx->SetAddr("127.0.0.1");
  rx->SetPort("0");
  std::string got;
  rx->OnDataAvailable = [&](TObject*, std::uint16_t) {
    char buf[64];
    sockaddr_in from{};
    int len = sizeof from;
    // len goes in as the size of `from` and may be updated by the call. A result of zero or less
    // leaves `got` unchanged.
    const int n = rx->ReceiveFrom(buf, sizeof buf, from, len);
    if (n > 0) got.assign(buf, static_cast<std::size_t>(n));
  };
  // For UDP, Listen only binds, and the socket counts as connected right away.
  rx->Listen();
  ASSERT_EQ(rx->State(), wsConnected);
  TAsyncSocket* tx = NewSocket();
  Record(tx, false);
  tx->SetProto("udp");
  tx->SetAddr("127.0.0.1");
  tx->SetPort(rx->GetSocketPort());
  // A UDP connect needs no handshake, so the connected report has already been logged when Connect
  // returns.
  tx->Connect();
  EXPECT_EQ(Log, std::vector<std::string>{"connected:0"});  // at once
  EXPECT_EQ(tx->SendString("dgram"), 5);
  ASSERT_TRUE(WaitUntil([&] { return got == "dgram"; }));
}

}  // namespace
}  // namespace sockettest
