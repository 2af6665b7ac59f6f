/*
 * Tests the ident reply logic: IdentAnswer builds one response line from the query, the asking
 * peer, the current connection and the auth options. It names the user only when all of these
 * hold: the port pair matches the connection in order, the peer matches the server address, ident
 * is enabled and the connection is up. Otherwise it answers NO-USER, and malformed ports give
 * INVALID-PORT with 0 in place of an unreadable port. TIdentQueryReader gathers the query from
 * chunks, and the component's IdentReply draws on CurrentIdentConnection.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tamble.h"

namespace {

using tamble::IdentAnswer;
using tamble::TAuthOptions;
using tamble::TIdentConnection;
using tamble::TIdentQueryReader;

// Each row changes one input against a fixed connection on local port 54321 and remote port 6667.
struct IdentCase {
  const char* name;
  std::string query;
  std::string peer;
  bool enabled;
  bool connected;
  std::string answer;
};

// A peer given as an IPv4-mapped IPv6 address still matches the plain IPv4 server address. Blanks
// around the numbers are accepted, and the reply rewrites the pair as "local, remote". Each port
// is checked on its own: a bad one becomes 0 while a good one is echoed, and a leading sign or a
// zero counts as bad.
TEST(CtcpIdent, AnswersOnlyForTheIrcConnection) {
  const std::vector<IdentCase> cases = {
      {"match", "54321 , 6667", "127.0.0.1", true, true, "54321, 6667 : USERID : UNIX : id\r\n"},
      {"match, no blanks", "54321,6667", "127.0.0.1", true, true, "54321, 6667 : USERID : UNIX : id\r\n"},
      {"mapped address", " 54321, 6667 ", "::FFFF:127.0.0.1", true, true, "54321, 6667 : USERID : UNIX : id\r\n"},
      {"other peer", "54321, 6667", "10.0.0.9", true, true, "54321, 6667 : ERROR : NO-USER\r\n"},
      {"other local port", "12345, 6667", "127.0.0.1", true, true, "12345, 6667 : ERROR : NO-USER\r\n"},
      {"other remote port", "54321, 6668", "127.0.0.1", true, true, "54321, 6668 : ERROR : NO-USER\r\n"},
      {"swapped pair", "6667, 54321", "127.0.0.1", true, true, "6667, 54321 : ERROR : NO-USER\r\n"},
      {"disabled", "54321, 6667", "127.0.0.1", false, true, "54321, 6667 : ERROR : NO-USER\r\n"},
      {"not connected", "54321, 6667", "127.0.0.1", true, false, "54321, 6667 : ERROR : NO-USER\r\n"},
      {"garbage", "hello", "127.0.0.1", true, true, "0, 0 : ERROR : INVALID-PORT\r\n"},
      {"port out of range", "70000, 6667", "127.0.0.1", true, true, "0, 6667 : ERROR : INVALID-PORT\r\n"},
      {"signed port", "+54321, 6667", "127.0.0.1", true, true, "0, 6667 : ERROR : INVALID-PORT\r\n"},
      {"zero port", "54321, 0", "127.0.0.1", true, true, "54321, 0 : ERROR : INVALID-PORT\r\n"},
      {"empty", "", "127.0.0.1", true, true, "0, 0 : ERROR : INVALID-PORT\r\n"},
  };
  TAuthOptions options;
  options.System = "UNIX";
  options.Ident = "id";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIdentConnection conn;
    conn.Connected = c.connected;
    conn.LocalPort = 54321;
    conn.RemotePort = 6667;
    conn.ServerAddress = "127.0.0.1";
    // options is shared across cases, so Enabled is set in every iteration and no case inherits
    // the last one's value.
    options.Enabled = c.enabled;
    EXPECT_EQ(IdentAnswer(c.query, c.peer, conn, options), c.answer);
  }
}

TEST(CtcpIdent, AnswerIsOneLine) {
  TAuthOptions options;
  options.Enabled = true;
  options.System = "UNIX\r\nX";
  options.Ident = std::string("me\0you", 6);
  // Aggregate order is Connected, LocalPort, RemotePort, ServerAddress, matching the fields set by
  // name above.
  const TIdentConnection conn{true, 1000, 6667, "::1"};
  // System and Ident are cut at their first CR, LF or NUL, so the answer stays one line.
  EXPECT_EQ(IdentAnswer("1000, 6667", "::1", conn, options), "1000, 6667 : USERID : UNIX : me\r\n");
}

TEST(CtcpIdent, ComponentAnswersFromItsConnection) {
  struct Connected : tamble::TTamble {
    // Overriding CurrentIdentConnection gives IdentReply a connected state without any network.
    TIdentConnection CurrentIdentConnection() const override { return {true, 40000, 6667, "192.0.2.7"}; }
  };
  Connected irc;
  irc.AuthOptions.Enabled = true;
  irc.AuthOptions.Ident = "quibo";
  EXPECT_EQ(irc.IdentReply("40000, 6667", "192.0.2.7"), "40000, 6667 : USERID : UNIX : quibo\r\n");
  EXPECT_EQ(irc.IdentReply("40000, 6667", "192.0.2.8"), "40000, 6667 : ERROR : NO-USER\r\n");
  // Without a connection nobody is named.
  tamble::TTamble idle;
  idle.AuthOptions.Enabled = true;
  EXPECT_EQ(idle.IdentReply("40000, 6667", "192.0.2.7"), "40000, 6667 : ERROR : NO-USER\r\n");
}

// Feed returns true once a full line has arrived. The query is that first line, and later input is
// ignored, including a second line in the same chunk.
TEST(CtcpIdent, QueryReaderTakesOneCappedLine) {
  TIdentQueryReader r;
  EXPECT_FALSE(r.Feed("543"));
  EXPECT_FALSE(r.Feed("21, 66"));
  EXPECT_TRUE(r.Feed("67\r\n12, 13\r\n"));
  EXPECT_EQ(r.Query(), "54321, 6667");
  EXPECT_TRUE(r.Feed("more"));
  EXPECT_EQ(r.Query(), "54321, 6667");

  // Without a line end, input is capped: one 300-byte chunk is not yet enough, a second one is,
  // and the query is cut to kMaxQuery.
  TIdentQueryReader flood;
  const std::string chunk(300, '1');
  EXPECT_FALSE(flood.Feed(chunk));
  EXPECT_TRUE(flood.Feed(chunk));
  EXPECT_EQ(flood.Query().size(), TIdentQueryReader::kMaxQuery);
}

}  // namespace
