// Unit services of the socket layer: address and name resolution, error texts, binding.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/AsyncSocket.h"
#include "socket_fixture.h"

// Declared here so the child process can be given this process's environment plus one marker
// variable.
extern char** environ;

namespace sockettest {
namespace {

// A program started with its standard input closed: the socket unit's start-up reopens it
// on /dev/null before anything else can take descriptor 0.
TEST(SocketUnits, ClosedStandardInputNeverBecomesASocket) {
  // Only the re-spawned child takes this branch, recognised by the marker variable that the parent
  // adds to its environment.
  if (std::getenv("QUIBO_STDIN_CLOSED_CHILD")) {
    char path[64] = {};
    // readlink writes no terminator, so the buffer starts zeroed and gets at most 63 bytes, which
    // leaves the last byte as the string's end.
    ASSERT_GT(::readlink("/proc/self/fd/0", path, sizeof path - 1), 0);
    EXPECT_STREQ(path, "/dev/null");
    const winsock::SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    // Descriptors 0, 1 and 2 are all open in the child, so a new socket has to land above 2.
    EXPECT_GT(s, 2);
    winsock::closesocket(s);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts with descriptor 0 closed, which is what its start-up has to repair.
  posix_spawn_file_actions_addclose(&actions, 0);
  // The marker goes first, followed by a copy of every entry of the parent's environment.
  std::vector<std::string> env{"QUIBO_STDIN_CLOSED_CHILD=1"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  // data() gives the non-const char pointers that posix_spawn needs, and the strings in env stay
  // alive until the spawn has returned.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  // The filter makes the child run only this test, so it runs only the branch at the top.
  std::string filter = "--gtest_filter=SocketUnits.ClosedStandardInputNeverBecomesASocket";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid;
  // Through /proc/self/exe the same test binary starts again.
  ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A failed expectation in the child makes its exit status nonzero, and the checks below turn
  // that into a failure here.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SocketUnits, IsDottedAddress) {
  struct Case {
    const char* text;
    bool dotted;
  } cases[] = {
      {"127.0.0.1", true},  {"  10.1.2.3", true},   {"10.1.2.3  ", true}, {"255.255.255.255", true},
      {"1.2.3", false},     {"1.2.3.4.5", false},   {"256.1.1.1", false}, {"1.2.3.256", false},
      {".1.2.3", false},    {"1.2.3.", false},      {"1..2.3", false},    {"1.2.3.4x", false},
      {"1.2.3.4 x", false}, {"irc.example", false}, {"", false},          {"0.0.0.0", true},
  };
  // The quotes show leading or trailing spaces in a failure message, so that case 2 and case 3 can
  // be told apart.
  for (const auto& c : cases) EXPECT_EQ(IsDottedAddress(c.text), c.dotted) << '"' << c.text << '"';
}

TEST(SocketUnits, PortAndProtocolResolution) {
  EXPECT_EQ(SocketResolvePort("6667", "tcp"), 6667);
  EXPECT_EQ(SocketResolvePort("ircd", "tcp"), 6667);   // services database
  // Only the low 16 bits of the number are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(SocketResolvePort("70000", "tcp"), 4464);  // low 16 bits
  // Parsing stops at the first non-digit, so "80abc" gives 80.
  EXPECT_EQ(SocketResolvePort("80abc", "tcp"), 80);    // decimal prefix
  EXPECT_EQ(SocketResolveProto("TCP"), 6);
  // The protocol name is trimmed and compared without regard to case; the error text for
  // "Nonsense" below shows the name in lower case.
  EXPECT_EQ(SocketResolveProto(" udp "), 17);
  EXPECT_EQ(SocketResolveProto("raw"), 255);
  EXPECT_EQ(SocketResolveProto("17"), 17);
  EXPECT_EQ(SocketResolveProto("icmp"), 1);  // protocols database
  EXPECT_EQ(DecimalPrefixValue("  123x"), 123u);

  // Each call has to throw ESocketException. An empty message means only the throw is checked, not
  // its text.
  struct Bad {
    std::function<void()> call;
    std::string message;
  } bad[] = {
      {[] { SocketResolvePort("", "tcp"); }, "SocketResolvePort: Invalid Port."},
      {[] { SocketResolvePort(std::string(32, '1'), "tcp"); }, "SocketResolvePort: Invalid Port."},
      {[] { SocketResolvePort("80", ""); }, "SocketResolvePort: Invalid Proto."},
      {[] { SocketResolvePort("no-such-service-x", "tcp"); },
       "SocketResolvePort: Cannot convert port 'no-such-service-x', Error #11004"},
      {[] { SocketResolveProto(""); }, "SocketResolveProto: Invalid Protocol."},
      {[] { SocketResolveProto("Nonsense"); }, "SocketResolveProto: Cannot convert protocol 'nonsense', Error #11004"},
      {[] { SocketResolveHost(""); }, "SocketResolveHost: '' Invalid Hostname."},
      {[] { SocketResolveHost(std::string(257, 'a')); },
       "SocketResolveHost: '" + std::string(257, 'a') + "' Invalid Hostname."},
      {[] { SocketResolveHost("300.1.1.1" + std::string(64, 'x')); }, ""},  // not dotted: goes to the resolver
      {[] { SocketGetHostByName(""); }, "SocketGetHostByName: Invalid Hostname."},
  };
  for (auto& b : bad) {
    try {
      // Any other exception type escapes the catch and fails the whole test.
      b.call();
      ADD_FAILURE() << "no exception for " << b.message;
    } catch (const ESocketException& e) {
      if (!b.message.empty()) {
        EXPECT_EQ(e.Message(), b.message);
      }
    }
  }
}

TEST(SocketUnits, HostResolution) {
  EXPECT_EQ(SocketResolveHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
  // The all-ones address comes back as a value even though it equals inet_addr's failure result.
  EXPECT_EQ(SocketResolveHost("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(SocketResolveHost("localhost"), htonl(INADDR_LOOPBACK));
  // A text that passes as dotted but that inet_addr refuses cannot occur for IPv4 digits,
  // so the refusal is seen through a name with an embedded NUL instead.
  EXPECT_THROW(SocketResolveHost(std::string("127.0.0.1\0x", 11)), ESocketException);
  try {
    SocketResolveHost(kUnresolvableHost);
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(
        e.Message().rfind("SocketResolveHost: Cannot convert host address '" + kUnresolvableHost + "', Error #11", 0),
        0u)
        << e.Message();
  }
  // Unlike SocketResolveHost, this call gives nullptr for a name that does not resolve. It throws
  // only on an empty name.
  EXPECT_EQ(SocketGetHostByName(kUnresolvableHost), nullptr);
  // May be empty on a machine whose own name does not resolve; never throws.
  const auto list = LocalAddressList();
  for (const auto& a : list) EXPECT_TRUE(IsDottedAddress(a)) << a;
  EXPECT_FALSE(OwnHostName().empty());
}

TEST(SocketUnits, ErrorTexts) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{0, "No Error"},
               {10035, "Operation would block"},
               {10048, "Address already in use"},
               {10054, "Connection reset by peer"},
               {10058, "Can't send after socket shutdown"},
               {10061, "Connection refused"},
               {10069, "Disc quota exceeded"},
               {10093, "WinSock not initialized"},
               {11001, "Host not found"},
               {11004, "No Data"},
               {12345, "Not a WinSock error"},
               {2, "Not a WinSock error"}};
  // 0 has its own text. Codes outside the known table, including small errno values such as 2, all
  // give the same fallback text.
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

TEST(SocketUnits, ErrnoMapping) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{EINPROGRESS, 10035},  {EAGAIN, 10035},
               {EPIPE, 10057},        {ECONNRESET, 10054},
               {ECONNABORTED, 10053}, {ENOTCONN, 10057},
               {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
               {EADDRINUSE, 10048},   {EINVAL, 10022},
               {EACCES, 10013},       {EHOSTUNREACH, 10065},
               {ENETUNREACH, 10051},  {0, 0}};
  // The mapping is not one to one: EINPROGRESS and EAGAIN both give 10035, EPIPE and ENOTCONN both
  // give 10057, and 0 stays 0.
  for (const auto& c : cases) EXPECT_EQ(winsock::ErrnoToWSA(c.err), c.wsa) << c.err;
}

// BindEntryPoint looks only in the first library and BindEntryPoint2 in the second. A name missing
// from the first library fails with the same message whether or not the second library has it.
TEST(SocketUnits, EntryPointBinding) {
  EXPECT_NE(BindEntryPoint("recv"), nullptr);
  EXPECT_NE(BindEntryPoint2("WSAIoctl"), nullptr);
  try {
    BindEntryPoint("WSAIoctl");  // only in the second library
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Procedure WSAIoctl not found in wsock32.dll Error #127");
  }
  try {
    BindEntryPoint("NoSuchCall");
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(), "Procedure NoSuchCall not found in wsock32.dll Error #127");
  }
}

class SocketLibraryTest : public SocketTest {};

TEST_F(SocketLibraryTest, LastSocketUnloadsAndVersionIsLockedWhileLoaded) {
  // A live socket from an earlier test would keep the library loaded, and then the unload checked
  // below would never happen.
  ASSERT_EQ(LiveCount(), 0) << "a socket of an earlier test is still alive";
  {
    // The braces limit this socket's life, so the last socket is destroyed at the closing brace.
    TSocketPtr<TAsyncSocket> s(new TAsyncSocket());
    s->SetAddr("127.0.0.1");
    // The connect goes to a closed port. The empty OnError handler takes the resulting error.
    s->SetPort(std::to_string(testsupport::ClosedLoopbackPort()));
    s->OnError = [](TObject*) {};
    s->Connect();
    EXPECT_TRUE(WinsockLoaded());
    s->SetReqVerLow(1);  // the same value: accepted
    // While the library is loaded a different version is refused. Here the refusal shows only as
    // LastError 10022 and an unchanged ReqVerHigh. The second socket, which has no OnError, gets
    // an exception instead.
    s->SetReqVerHigh(2);
    EXPECT_EQ(s->ReqVerHigh(), 1);
    EXPECT_EQ(s->LastError(), 10022);
  }
  // With the last socket destroyed, the library is unloaded.
  EXPECT_FALSE(WinsockLoaded());
  TSocketPtr<TAsyncSocket> s(new TAsyncSocket());
  // No library is loaded, so the version can be changed freely.
  s->SetReqVerHigh(2);
  EXPECT_EQ(s->ReqVerHigh(), 2);
  s->SetReqVerHigh(1);
  // The library loads again without any socket connecting, so the version lock applies from here
  // on.
  SocketResolveHost("localhost");  // a resolver call loads it again
  EXPECT_TRUE(WinsockLoaded());
  try {
    s->SetReqVerLow(2);
    ADD_FAILURE();
  } catch (const ESocketException& e) {
    EXPECT_EQ(e.Message(),
              "Error 10022 in function SetReqVerLow: WinSock version can't be changed now\r\nInvalid argument");
  }
}

}  // namespace
}  // namespace sockettest
