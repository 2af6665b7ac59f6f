// Typed lines against ngircd: what other users on the server see of the client's chat text and
// slash commands, and the move to a second server.
#include <algorithm>

#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "platform/rtl.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using main_unit::Tfrm_main;
using Lines = std::vector<std::string>;

using clienttest::Type;

class TypingServerTest : public clienttest::ConnectedClientTest {
 protected:
  TypingServerTest() : ConnectedClientTest("typer") {}
  // Types Line and waits until Peer receives a line containing Part.
  bool Sees(RawPeer& Peer, const std::string& Line, const std::string& Part) {
    const std::size_t from = Peer.Lines().size();
    Type(f, Line);
    return Peer.WaitFor(Part, from);
  }
};

TEST_F(TypingServerTest, ChannelUsersSeeTheTypedTextAndCommands) {
  const std::string chan = Unique("#typing");
  RawPeer amy(Unique("amy"));
  ASSERT_TRUE(amy.Connect());
  ASSERT_TRUE(amy.Join(chan));

  ASSERT_TRUE(Sees(amy, "/join " + chan, ":" + Me + "!"));
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), chan);
  ASSERT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(chan) != nullptr; }));

  EXPECT_TRUE(Sees(amy, "hello all", "PRIVMSG " + chan + " :hello all"));
  EXPECT_TRUE(Sees(amy, "/me dances", "PRIVMSG " + chan + " :\1ACTION dances\1"));
  EXPECT_TRUE(Sees(amy, "/msg " + amy.Nick() + " psst", "PRIVMSG " + amy.Nick() + " :psst"));
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "-> *" + amy.Nick() + "* psst");
  EXPECT_TRUE(Sees(amy, "/notice " + chan + " attention", "NOTICE " + chan + " :attention"));

  // With a FiSH key the channel reads the words only through the key.
  const int32_t nr = f->GetWindowNr(rtl::LowerCase(chan));
  ASSERT_GE(nr, 0);
  main_unit::ChatWindows[static_cast<std::size_t>(nr)]->Key = "typing key";
  const std::size_t from = amy.Lines().size();
  Type(f, "under the key");
  ASSERT_TRUE(amy.WaitFor("PRIVMSG " + chan + " :+OK ", from));
  const std::string got = amy.Find("PRIVMSG " + chan + " :+OK ", from);
  const std::string cipher = got.substr(got.find(":+OK ") + 5);
  EXPECT_EQ(ircblowfish::FishDecryptText(cipher, "typing key"), "under the key");
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "<" + Me + "> under the key");

  // Hop leaves and comes back; the tab stays.
  std::size_t mark = amy.Lines().size();
  Type(f, "/hop");
  EXPECT_TRUE(amy.WaitFor("PART " + chan, mark));
  EXPECT_TRUE(amy.WaitFor("JOIN :" + chan, mark));
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "*J* Rejoined channel " + chan);

  const std::string newNick = Unique("retyped");
  EXPECT_TRUE(Sees(amy, "/nick " + newNick + " extra", "NICK :" + newNick));
  EXPECT_TRUE(WaitUntil([&] { return f->irc->IrcOptions.MyNick == newNick; }));

  // What the server answers, as the engine receives it.
  Lines answers;
  const auto handler = f->irc->OnServerQuote;
  f->irc->OnServerQuote = [&](TObject* s, const std::string& l) {
    answers.push_back(l);
    if (handler) handler(s, l);
  };
  EXPECT_TRUE(Sees(amy, "/part " + chan + " see you", "PART " + chan));
  EXPECT_NE(amy.Find("see you", amy.Lines().size() - 1), "");
  EXPECT_EQ(S.ChannelMemo(chan), nullptr);

  ASSERT_TRUE(Sees(amy, "/join " + chan, "JOIN :" + chan));
  // The part went out once: the server never answered a second one with 442 (not on that
  // channel). A word from amy after the join comes after any such answer.
  auto answered = [&](const std::string& part) {
    return std::any_of(answers.begin(), answers.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  amy.Send("PRIVMSG " + newNick + " :in order");
  ASSERT_TRUE(WaitUntil([&] { return answered(" PRIVMSG " + newNick + " :in order"); }));
  f->irc->OnServerQuote = handler;
  EXPECT_TRUE(answered(":" + newNick + "!"));
  EXPECT_FALSE(answered(" 442 "));
  mark = amy.Lines().size();
  Type(f, "/quit gone typing");
  EXPECT_TRUE(amy.WaitFor("QUIT", mark));
  EXPECT_NE(amy.Find("gone typing", mark), "");
  EXPECT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
}

TEST_F(TypingServerTest, PrivateTabsAndUnknownTargets) {
  RawPeer bob(Unique("bob"));
  ASSERT_TRUE(bob.Connect());
  bob.Send("PRIVMSG " + Me + " :hi there");
  ASSERT_TRUE(WaitUntil([&] { return S.PMMemo(bob.Nick()) != nullptr; }));
  f->PageControl1->SetActivePageIndex(f->PageControl1->PageCount() - 1);
  EXPECT_TRUE(Sees(bob, "hi yourself", "PRIVMSG " + bob.Nick() + " :hi yourself"));
  EXPECT_TRUE(Sees(bob, "/me waves", "PRIVMSG " + bob.Nick() + " :\1ACTION waves\1"));
  EXPECT_EQ(Unstamped(S.PMMemo(bob.Nick())).back(), "*A* " + Me + " waves");
  // A message to a nick without a tab echoes in the active private tab.
  const std::string nobody = Unique("nobody");
  Type(f, "/msg " + nobody + " anyone?");
  EXPECT_TRUE(WaitUntil([&] { return Unstamped(S.PMMemo(bob.Nick())).back() == "-> *" + nobody + "* anyone?"; }));
  // "/join qa" names no channel: nothing is joined.
  Type(f, "/join qa");
  EXPECT_EQ(Unstamped(f->MemoStatus).back(), "-");
  EXPECT_EQ(S.Captions().size(), 2u);
}

TEST_F(TypingServerTest, ServerCommandMovesToASecondServerWithoutQuit) {
  testsupport::NgircdServer second;
  ASSERT_TRUE(second.Start());
  const std::string chan = Unique("#moving");
  RawPeer here(Unique("here")), there(Unique("there"));
  ASSERT_TRUE(here.Connect());
  ASSERT_TRUE(there.Connect(second.Port()));
  ASSERT_TRUE(here.Join(chan));
  ASSERT_TRUE(there.Join(chan));
  ASSERT_TRUE(Sees(here, "/join " + chan, "JOIN :" + chan));

  const std::size_t mark = here.Lines().size();
  Type(f, "/server 127.0.0.1:" + std::to_string(second.Port()));
  EXPECT_EQ(Unstamped(f->MemoStatus).back(), "*** Disconnected from server");
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "*** Disconnected from server");
  // The old server sees the connection end without the client's QUIT message.
  ASSERT_TRUE(here.WaitFor(":" + Me + "!", mark));
  EXPECT_NE(here.Find(" QUIT ", mark), "");
  EXPECT_EQ(here.Find(f->irc->IrcOptions.DefaultQuitMessage, mark), "");
  // The new server knows the client.
  ASSERT_TRUE(WaitUntil([&] { return f->irc->IsConnected() && !f->irc->InRegistration(); }));
  const std::size_t asked = there.Lines().size();
  there.Send("WHOIS " + Me);
  EXPECT_TRUE(there.WaitFor(" 311 " + there.Nick() + " " + Me + " ", asked));
  // The connect timer rejoins the open tab there, and then stops.
  EXPECT_TRUE(there.WaitFor(":" + Me + "!", asked));
  EXPECT_NE(there.Find("JOIN :" + chan, asked), "");
  EXPECT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
  EXPECT_EQ(S.Captions(), (Lines{"Status", chan}));
  const Lines shown = Unstamped(S.ChannelMemo(chan));
  EXPECT_NE(std::find(shown.begin(), shown.end(), "*J* Rejoined channel " + chan), shown.end());
  EXPECT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(chan) != nullptr; }));
}

}  // namespace
