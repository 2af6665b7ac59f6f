// A server restart: the clients reconnect and rejoin, and the channel records they kept
// are taken up again instead of being listed a second time.
#include <gtest/gtest.h>

#include "irc_support.h"

namespace irctest {
namespace {

using testsupport::WaitUntil;

std::vector<std::string> Members(tamble::TTamble& t, const std::string& channel) {
  std::vector<std::string> r;
  if (tamble::TChannels* c = t.Channels().Find(channel))
    for (auto* u : c->Users()) r.push_back(std::string(u->IsOp() ? "@" : u->IsVoice() ? "+" : "") + u->GetNick());
  return r;
}

using V = std::vector<std::string>;

TEST(IrcRejoin, ServerRestartKeepsOneRecordPerChannelAndEveryMemberOnce) {
  testsupport::EnsureQtApp();
  // A server of its own: the shared one stays up for the other tests.
  testsupport::NgircdServer server;
  ASSERT_TRUE(server.Start());
  IrcClient alice("Alice"), bob("Bob");
  alice.Connect(server.Port());
  bob.Connect(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return alice.Registered() && bob.Registered(); })) << alice.Dump() << bob.Dump();
  alice.irc().Join("#t");
  ASSERT_TRUE(WaitUntil([&] { return Members(alice.irc(), "#t") == V{"@Alice"}; })) << alice.Dump();
  bob.irc().Join("#t");
  ASSERT_TRUE(WaitUntil([&] { return Members(alice.irc(), "#t") == (V{"@Alice", "Bob"}); })) << alice.Dump();

  server.Stop();
  ASSERT_TRUE(WaitUntil([&] { return alice.Saw("Disconnected()") && bob.Saw("Disconnected()"); }))
      << alice.Dump() << bob.Dump();
  // The records outlive the connection.
  EXPECT_EQ(alice.irc().Channels().Count(), 1);

  ASSERT_TRUE(server.Start());
  alice.Log.clear();
  bob.Connect(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return bob.Registered(); })) << bob.Dump();
  bob.irc().Join("#t");
  ASSERT_TRUE(WaitUntil([&] { return Members(bob.irc(), "#t") == V{"@Bob"}; })) << bob.Dump();
  alice.Connect(server.Port());
  ASSERT_TRUE(WaitUntil([&] { return alice.Registered(); })) << alice.Dump();
  alice.irc().Join("#t");
  ASSERT_TRUE(WaitUntil([&] { return alice.Saw("AfterJoined(#t)") && !Members(alice.irc(), "#t").empty(); }))
      << alice.Dump();
  ASSERT_TRUE(WaitUntil([&] { return Members(alice.irc(), "#t").size() >= 2; })) << alice.Dump();
  ASSERT_EQ(alice.irc().Channels().Count(), 1);
  EXPECT_EQ(alice.irc().Channels().Name(0), "#t");
  EXPECT_EQ(Members(alice.irc(), "#t"), (V{"@Bob", "Alice"}));

  // A typed /names brings the whole list once more: still everyone once.
  alice.irc().Quote("NAMES #t");
  bob.irc().Op("Alice", "#t");
  ASSERT_TRUE(WaitUntil([&] { return alice.Saw("Mode(Bob|#t|Alice|+o)"); })) << alice.Dump();
  alice.irc().Quote("NAMES #t");
  bob.irc().Quote("NAMES #t");
  alice.irc().Whois("Alice");
  ASSERT_TRUE(WaitUntil([&] { return !alice.Find("Whois(End of").empty(); })) << alice.Dump();
  EXPECT_EQ(Members(alice.irc(), "#t"), (V{"@Alice", "@Bob"}));
  EXPECT_EQ(alice.irc().Channels().Count(), 1);
}

}  // namespace
}  // namespace irctest
