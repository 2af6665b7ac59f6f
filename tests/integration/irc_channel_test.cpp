// Two components in one ngircd channel: every kind of channel traffic raises the right
// events on the other side, an injected line break stays inside one line, and FiSH text
// crosses the server intact.
#include <gtest/gtest.h>

#include "engine/ircblowfish.h"
#include "irc_support.h"

namespace irctest {
namespace {

using testsupport::WaitUntil;

class IrcChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ServerPort(), 0) << "ngircd did not start\n" << ServerLog();
    ASSERT_TRUE(RegisterAll({&alice, &bob})) << alice.Dump() << bob.Dump();
    alice.irc().Join(Channel());
    ASSERT_TRUE(WaitUntil([&] { return alice.Saw("AfterJoined(" + Channel() + ")"); })) << alice.Dump();
    bob.irc().Join(Channel());
    ASSERT_TRUE(WaitUntil([&] { return alice.Saw("Join(Bob|~bob@127.0.0.1|" + Channel() + ")"); })) << alice.Dump();
  }
  static std::string Channel() { return "#room"; }
  // Waits until the client saw Entry.
  static ::testing::AssertionResult Sees(IrcClient& c, const std::string& Entry) {
    if (WaitUntil([&] { return c.Saw(Entry); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "missing " << Entry << "\n" << c.Dump();
  }

  IrcClient alice{"Alice"};
  IrcClient bob{"Bob"};
};

TEST_F(IrcChannelTest, TrafficRaisesTheMatchingEvents) {
  const std::string bobHost = "~bob@127.0.0.1";
  bob.irc().PrivateMessage("#room", "hello all");
  bob.irc().PrivateMessage("Alice", "psst");
  bob.irc().Notice("Alice", "a notice");
  bob.irc().Action("#room", "waves");
  EXPECT_TRUE(Sees(alice, "Channel(#room|hello all|Bob|~bob|127.0.0.1)"));
  EXPECT_TRUE(Sees(alice, "Private(Bob|~bob|127.0.0.1|psst)"));
  EXPECT_TRUE(Sees(alice, "Notice(Bob|a notice)"));
  // The closing byte 1 ends the line, so the line's trimming takes it.
  EXPECT_TRUE(Sees(alice, "Action(Bob|waves|#room)"));

  // The first to join is the operator.
  alice.irc().SetTopic("#room", "new topic");
  alice.irc().Op("Bob", "#room");
  EXPECT_TRUE(Sees(bob, "Topic(#room|Alice|new topic)"));
  EXPECT_TRUE(Sees(bob, "Mode(Alice|#room|Bob|+o)"));
  tamble::TChannels* rec = bob.irc().Channels().Find("#room");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->Topic(), "new topic");

  bob.irc().ChangeNick("Bobby");
  EXPECT_TRUE(Sees(alice, "Nick(Bob|Bobby)"));
  EXPECT_TRUE(Sees(bob, "AfterNick(Bob|Bobby)"));
  EXPECT_EQ(bob.irc().IrcOptions.MyNick, "Bobby");

  alice.irc().Kick("Bobby", "#room", "out you go");
  EXPECT_TRUE(Sees(bob, "AfterKicked(Alice|#room|out you go)"));
  EXPECT_TRUE(Sees(alice, "Kick(Bobby|Alice|#room|out you go)"));
  EXPECT_EQ(bob.irc().Channels().Find("#room"), nullptr);

  bob.irc().Join("#room");
  ASSERT_TRUE(Sees(alice, "Join(Bobby|" + bobHost + "|#room)"));
  bob.irc().Part("#room", "later");
  EXPECT_TRUE(Sees(bob, "AfterParted(#room)"));
  ASSERT_TRUE(WaitUntil([&] { return !alice.Find("Part(Bobby|" + bobHost + "|#room|").empty(); })) << alice.Dump();
  EXPECT_NE(alice.Find("Part(Bobby|").find("later"), std::string::npos);

  // Quits reach those who share a channel.
  alice.Log.clear();
  bob.irc().Join("#room");
  ASSERT_TRUE(Sees(alice, "Join(Bobby|" + bobHost + "|#room)"));
  bob.irc().Quit("gone");
  EXPECT_TRUE(Sees(alice, "Quit(Bobby|" + bobHost + "|~bob|\"gone\")"));
  EXPECT_TRUE(Sees(bob, "Disconnected()"));
  EXPECT_FALSE(bob.irc().IsConnected());
}

TEST_F(IrcChannelTest, InjectedLineBreakStaysInOneLine) {
  alice.irc().PrivateMessage("#room", "a\rQUIT :x");
  alice.irc().Notice("#room", std::string("b\0QUIT :y", 9));
  alice.irc().SetTopic("#room", "t\nQUIT :z");
  EXPECT_TRUE(Sees(bob, "Channel(#room|a|Alice|~alice|127.0.0.1)"));
  EXPECT_TRUE(Sees(bob, "Notice(Alice|b)"));
  EXPECT_TRUE(Sees(bob, "Topic(#room|Alice|t)"));
  // Still there: a round trip to the server succeeds afterwards.
  alice.irc().Whois("Bob");
  ASSERT_TRUE(WaitUntil([&] { return !alice.Find("Whois(End of WHOIS list|T)").empty(); })) << alice.Dump();
  EXPECT_TRUE(alice.irc().IsConnected());
  EXPECT_FALSE(alice.Saw("Disconnected()"));
  EXPECT_TRUE(alice.Find("ServerError(").empty());
}

TEST_F(IrcChannelTest, FishTextCrossesTheServer) {
  const std::string key = "shared secret";
  const std::string words = "meet me at the usual place, 8 pm";
  const std::string wire = "+OK " + ircblowfish::FishEncrypt(words, key);
  alice.irc().PrivateMessage("#room", wire);
  ASSERT_TRUE(Sees(bob, "Channel(#room|" + wire + "|Alice|~alice|127.0.0.1)"));
  // What the receiver does: drop the marker and decrypt the rest.
  EXPECT_EQ(ircblowfish::FishDecryptText(wire.substr(4), key), words);
  EXPECT_NE(ircblowfish::FishDecryptText(wire.substr(4), "other key"), words);
}

}  // namespace
}  // namespace irctest
