// The SOCKS 4, 4A and 5 client of the socket layer against a proxy on loopback that answers each
// of its requests with bytes from the input and then closes. The connection counts as made only
// when the proxy's reply says so and is complete; then exactly the bytes after the reply arrive,
// as lines. The password goes out only to a SOCKS 5 proxy that chose the login method the
// client offered. A connection is reported made (or failed) at most once, and always ends.
//
// Input: the level (4, 4A, 5 by the first byte modulo 3), whether a login is offered (the second
// byte's low bit), then the replies: method choice and login answer (two bytes each, SOCKS 5) and
// the connect reply followed by what the proxy sends after it.
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/AsyncSocket.h"
#include "support/fuzzsupport.h"

namespace {

using fuzzsupport::Fail;
using fuzzsupport::PumpUntil;

constexpr int kWaitMs = 5000;
const std::string kUser = "fuzzuser";
const std::string kPassword = "fuzzsecret";
const std::string kTarget = "10.1.2.3";  // an address: SOCKS 4 resolves the target itself

// What the client should make of the replies.
struct TExpected {
  bool Login = false;      // the login request goes out
  bool Connected = false;  // the connection is made
  std::string Data;        // what arrives after the reply
};

// The connect reply of SOCKS 5: connected with the bytes after it, or not.
void Socks5Reply(const std::string& R, TExpected& E) {
  if (R.size() < 5 || R[0] != 5 || R[1] != 0) return;
  std::size_t need;
  switch (static_cast<unsigned char>(R[3])) {
    case 1: need = 10; break;
    case 3: need = static_cast<unsigned char>(R[4]) + 7u; break;
    case 4: need = 22; break;
    default: return;
  }
  if (R.size() < need) return;
  E.Connected = true;
  E.Data = R.substr(need);
}

// The proxy's end of one connection: what the client sent, read as it comes.
struct TProxyEnd {
  int Fd = -1;
  std::string Got;
  bool Eof = false;
  void Read() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
      if (n > 0) {
        Got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Eof = true;
      return;
    }
  }
  // Waits until the client has sent N bytes in all.
  void Await(std::size_t N, const char* What) {
    if (!PumpUntil(
            [&] {
              Read();
              return Got.size() >= N || Eof;
            },
            kWaitMs, Fd) ||
        Got.size() < N)
      Fail(std::string("the client did not send ") + What, Got);
  }
  void Send(const std::string& Bytes) {
    if (!Bytes.empty()) ::send(Fd, Bytes.data(), Bytes.size(), MSG_NOSIGNAL);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int port = 0;
  static const int listener = [] {
    fuzzsupport::EnsureApp();
    return fuzzsupport::ListenOnLoopback(port);
  }();

  if (size < 2) return 0;
  static const char* const kLevels[] = {"4", "4A", "5"};
  const std::string level = kLevels[data[0] % 3];
  const bool login = level == "5" && (data[1] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  auto take = [&rest](std::size_t n) {
    const std::string r(rest.substr(0, n));
    rest.remove_prefix(r.size());
    return r;
  };
  const std::string method = level == "5" ? take(2) : std::string();
  const std::string loginAnswer = login ? take(2) : std::string();
  const std::string reply(rest);

  AsyncSocket::TSocketPtr<AsyncSocket::TAsyncSocket> s(new AsyncSocket::TAsyncSocket());
  int madeOk = 0, madeFailed = 0;
  bool closed = false;
  std::string lines;
  s->OnSessionConnected = [&](TObject*, uint16_t e) { ++(e == 0 ? madeOk : madeFailed); };
  s->OnSessionClosed = [&](TObject*, uint16_t) { closed = true; };
  s->OnDataAvailable = [&](TObject*, uint16_t) {
    std::string line;
    s->ReceiveString(line);
    lines += line;
  };
  s->SetSocksServer("127.0.0.1");
  s->SetSocksPort(std::to_string(port));
  s->SetSocksLevel(level);
  s->SocksUsercode = kUser;
  s->SocksPassword = kPassword;
  s->SocksAuthentication = login ? AsyncSocket::socksAuthenticateUsercode : AsyncSocket::socksNoAuthentication;
  s->SetLineMode(true);
  s->LineEnd = "\n";
  s->SetProto("tcp");
  s->SetAddr(kTarget);
  s->SetPort("6667");
  s->Connect();

  TProxyEnd proxy;
  if (!PumpUntil([&] { return (proxy.Fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0; },
                 kWaitMs, listener))
    Fail("the client did not reach the proxy");
  int on = 1;
  ::setsockopt(proxy.Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  TExpected expect;
  // Each request is awaited only when the replies so far call for it; the last answer is
  // followed by the proxy's close.
  // Greeting: 3 bytes; login: 3 and the two texts; connect request: 7 and the address.
  const std::size_t connectRequest5 = 7 + kTarget.size();
  if (level == "5") {
    proxy.Await(3, "its greeting");
    if (proxy.Got != std::string{5, 1, static_cast<char>(login ? 2 : 0)}) Fail("a wrong greeting", proxy.Got);
    proxy.Send(method);
    const bool ok = method.size() == 2 && method[0] == 5 && (method[1] == 0 || (method[1] == 2 && login));
    expect.Login = ok && method[1] == 2;
    if (expect.Login) {
      proxy.Await(3 + 3 + kUser.size() + kPassword.size(), "its login");
      proxy.Send(loginAnswer);
    }
    if (ok && (!expect.Login || loginAnswer == std::string{1, 0})) {
      proxy.Await(3 + (expect.Login ? 3 + kUser.size() + kPassword.size() : 0) + connectRequest5,
                  "its connect request");
      proxy.Send(reply);
      Socks5Reply(reply, expect);
    }
  } else {
    proxy.Await(level == "4" ? 9 + kUser.size() : 10 + kUser.size() + kTarget.size(), "its connect request");
    proxy.Send(reply);
    if (reply.size() >= 8 && reply[0] == 0 && static_cast<unsigned char>(reply[1]) == 90) {
      expect.Connected = true;
      expect.Data = reply.substr(8);
    }
  }
  ::shutdown(proxy.Fd, SHUT_WR);

  if (!PumpUntil(
          [&] {
            proxy.Read();
            return closed;
          },
          kWaitMs, proxy.Fd))
    Fail("the connection did not end");
  proxy.Read();
  ::close(proxy.Fd);

  if (madeOk + madeFailed > 1) Fail("the connection was reported more than once");
  if (madeOk != static_cast<int>(expect.Connected))
    Fail(expect.Connected ? "a complete success reply did not connect" : "the client connected on a reply that said no",
         reply);
  if (lines != (expect.Connected ? expect.Data : std::string()))
    Fail("what came after the reply arrived otherwise", lines);
  if ((proxy.Got.find(kPassword) != std::string::npos) != expect.Login)
    Fail(expect.Login ? "the login was not sent" : "the password went to a proxy that did not ask", proxy.Got);
  return 0;
}
