// What the user sends, end to end: long lines split to fit one protocol line at a peer on
// ngircd (plain and FiSH), pastes that wait for Enter and arrive whole, encrypted actions and
// notices, the pacing that keeps a flood-limited server from dropping the client, and the
// user's lines going ahead of the client's own.
#include <gmock/gmock.h>
#include <QAction>
#include <algorithm>
#include <chrono>

#include "client/main.h"
#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "engine/tamble.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"
#include "widgets/guitext.h"

namespace {

using clienttest::RawPeer;
using clienttest::RawServer;
using clienttest::RebuildsText;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using main_unit::Tfrm_main;
using Lines = std::vector<std::string>;

using clienttest::Paste;
using clienttest::Type;

// Words of one to nine characters, some two or three bytes long, with a run of 700 bytes
// without a blank in the middle: Bytes long in all.
std::string LongText(std::size_t Bytes) {
  // clang-format off
  const Lines words{"a", "quick", "\xc3\xa9t\xc3\xa9", "brown", "\xe2\x82\xac" "42", "fox", "jumps", "over", "it"};
  // clang-format on
  std::string t;
  for (std::size_t i = 0; t.size() < Bytes; ++i) {
    if (!t.empty()) t += ' ';
    t += i == 40 ? std::string(700, 'x') : words[i % words.size()];
  }
  t.resize(Bytes);
  if (t.back() == ' ') t.back() = 'z';
  return t;
}

// The client and a peer in one channel on ngircd.
class OutgoingTest : public clienttest::ConnectedClientTest {
 protected:
  OutgoingTest() : ConnectedClientTest("out") {}
  void SetUp() override {
    ConnectedClientTest::SetUp();
    if (HasFatalFailure()) return;
    chan = Unique("#out");
    ASSERT_TRUE(S.JoinChannel(chan));
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.Join(chan));
    // The peer's join is shown before the test counts the lines of the tab.
    ASSERT_TRUE(WaitUntil([&] { return S.ChannelList(chan)->FindExact(peer.Nick()) >= 0; }));
  }

  // The trailing texts of the lines of Command to the channel that the peer received from line
  // From on, up to a marker sent behind them. Every line as relayed fits 512 bytes with CR LF.
  Lines Received(const std::string& Command, std::size_t From) {
    const std::string marker = Unique("marker");
    f->irc->PrivateMessage(chan, marker);
    EXPECT_TRUE(peer.WaitFor(" :" + marker, From, 10000));
    Lines texts;
    const std::string head = " " + Command + " " + chan + " :";
    for (std::size_t i = From; i < peer.Lines().size(); ++i) {
      const std::string& l = peer.Lines()[i];
      EXPECT_LE(l.size() + 2, 512u) << l;
      const auto at = l.find(head);
      if (at == std::string::npos || l.rfind(":" + Me + "!", 0) != 0) continue;
      const std::string text = l.substr(at + head.size());
      if (text != marker) texts.push_back(text);
    }
    EXPECT_TRUE(f->irc->IsConnected());
    return texts;
  }
  // The channel's lines shown from line From on, time stamps taken off.
  Lines Shown(std::size_t From) {
    const Lines all = Unstamped(S.ChannelMemo(chan));
    return Lines(all.begin() + static_cast<std::ptrdiff_t>(std::min(From, all.size())), all.end());
  }
  std::size_t ShownCount() { return Unstamped(S.ChannelMemo(chan)).size(); }
  void SetKey(const std::string& Key) {
    const int32_t nr = f->GetWindowNr(rtl::LowerCase(chan));
    ASSERT_GE(nr, 0);
    main_unit::ChatWindows[static_cast<std::size_t>(nr)]->Key = Key;
  }

  std::string chan;
  RawPeer peer{Unique("outpeer")};
};

Lines WithHead(const std::string& Head, const Lines& Parts) {
  Lines r;
  for (const auto& p : Parts) r.push_back(Head + p);
  return r;
}

// The text inside a CTCP ACTION ("" when Text is none).
std::string ActionText(const std::string& Text) {
  if (Text.rfind("\1ACTION ", 0) != 0 || Text.back() != '\1') return {};
  return Text.substr(8, Text.size() - 9);
}

std::string Decrypted(const std::string& Text, const std::string& Key) {
  if (Text.rfind("+OK ", 0) != 0) return "<not encrypted: " + Text + ">";
  return ircblowfish::FishDecryptText(Text.substr(4), Key);
}

TEST_F(OutgoingTest, LongLinesArriveWholeInPartsThatFitOneLine) {
  struct Case {
    const char* name;
    std::string typed, text, shownHead;
    bool action;
  };
  const std::string chat = LongText(2000), act = LongText(600);
  const std::vector<Case> cases{
      {"chat text", chat, chat, "<" + Me + "> ", false},
      {"action", "/me " + act, act, "*A* " + Me + " ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = peer.Lines().size(), shown = ShownCount();
    Type(f, c.typed);
    Lines parts = Received("PRIVMSG", from);
    if (c.action)
      for (auto& p : parts) p = ActionText(p);
    EXPECT_GE(parts.size(), 2u);
    EXPECT_TRUE(RebuildsText(c.text, parts));
    // Each part is shown and logged as its own line, in order.
    const Lines lines = WithHead(c.shownHead, parts);
    EXPECT_EQ(Shown(shown), lines);
    std::string logged;
    for (const auto& l : lines) logged += "[14:07] " + l + "\r\n";
    EXPECT_NE(S.ReadLog(chan).find(logged), std::string::npos);
  }
}

TEST_F(OutgoingTest, OnAKeyedChannelEveryPartIsEncryptedAndDecryptsBack) {
  SetKey("sesame");
  const std::string text = LongText(1500);
  const std::size_t from = peer.Lines().size(), shown = ShownCount();
  Type(f, text);
  const Lines wire = Received("PRIVMSG", from);
  Lines parts;
  for (const auto& w : wire) parts.push_back(Decrypted(w, "sesame"));
  EXPECT_GE(parts.size(), 5u);
  EXPECT_TRUE(RebuildsText(text, parts));
  EXPECT_EQ(Shown(shown), WithHead("<" + Me + "> ", parts));
}

TEST_F(OutgoingTest, ActionsAndNoticesToAKeyedChannelAreEncryptedWhileTheirItemsAreChecked) {
  SetKey("sesame");
  ASSERT_TRUE(f->EncryptACTION1->isCheckable());
  EXPECT_TRUE(f->EncryptACTION1->isChecked());
  EXPECT_TRUE(f->EncryptNOTICE1->isChecked());
  auto actions = [&](const std::function<void()>& Do) {
    const std::size_t from = peer.Lines().size();
    Do();
    Lines texts;
    for (const auto& t : Received("PRIVMSG", from)) texts.push_back(ActionText(t));
    return texts;
  };
  auto decrypted = [](const Lines& Wire) {
    Lines r;
    for (const auto& w : Wire) r.push_back(Decrypted(w, "sesame"));
    return r;
  };
  std::size_t shown = ShownCount();
  EXPECT_EQ(decrypted(actions([&] { Type(f, "/me waves"); })), Lines{"waves"});
  // The slap items of the nick list.
  TListBox* nicks = S.ChannelList(chan);
  const int at = nicks->FindExact(peer.Nick());
  ASSERT_GE(at, 0);
  nicks->SetItemIndex(at);
  EXPECT_EQ(decrypted(actions([&] { f->MenuAction("Trout1")->trigger(); })),
            Lines{"slaps " + peer.Nick() + " around a bit with a trout"});
  // A long action: each part is encrypted on its own and fits.
  const std::string act = LongText(900);
  const Lines parts = decrypted(actions([&] { Type(f, "/me " + act); }));
  EXPECT_GE(parts.size(), 3u);
  EXPECT_TRUE(RebuildsText(act, parts));
  std::size_t from = peer.Lines().size();
  Type(f, "/notice " + chan + " psst");
  EXPECT_EQ(decrypted(Received("NOTICE", from)), Lines{"psst"});
  // The tab shows the plain words.
  Lines expected{"*A* " + Me + " waves", "*A* " + Me + " slaps " + peer.Nick() + " around a bit with a trout"};
  for (const auto& l : WithHead("*A* " + Me + " ", parts)) expected.push_back(l);
  expected.push_back("***" + chan + "*** psst");
  EXPECT_EQ(Shown(shown), expected);

  // Unchecked, they go out plain, and the settings file keeps the choice.
  f->EncryptACTION1->trigger();
  f->EncryptNOTICE1->trigger();
  EXPECT_FALSE(f->EncryptACTION1->isChecked());
  inifile::TIniFile ini = main_unit::SettingsFile();
  EXPECT_FALSE(ini.ReadBool("settings", "EncryptAction", true));
  EXPECT_FALSE(ini.ReadBool("settings", "EncryptNotice", true));
  EXPECT_EQ(actions([&] { Type(f, "/me shrugs"); }), Lines{"shrugs"});
  from = peer.Lines().size();
  Type(f, "/notice " + chan + " open");
  EXPECT_EQ(Received("NOTICE", from), Lines{"open"});
  f->EncryptACTION1->trigger();
  EXPECT_TRUE(main_unit::SettingsFile().ReadBool("settings", "EncryptAction", false));
}

TEST(EncryptItems, TheSettingsFileDecidesTheirTicksAtStart) {
  clienttest::ClientSession S;
  main_unit::SettingsFile().WriteBool("settings", "EncryptAction", false);
  Tfrm_main* f = S.Start();
  EXPECT_FALSE(f->EncryptACTION1->isChecked());
  EXPECT_TRUE(f->EncryptNOTICE1->isChecked());
  EXPECT_FALSE(f->EncryptsActions());
}

TEST_F(OutgoingTest, EncryptedActionsAndNoticesFromAPeerAreShownDecrypted) {
  SetKey("sesame");
  const std::size_t shown = ShownCount();
  peer.Send("PRIVMSG " + chan + " :\1ACTION +OK " + ircblowfish::FishEncrypt("dances", "sesame") + "\1");
  peer.Send("NOTICE " + chan + " :+OK " + ircblowfish::FishEncrypt("hush", "sesame"));
  ASSERT_TRUE(WaitUntil([&] { return ShownCount() >= shown + 2; }));
  EXPECT_EQ(Shown(shown), (Lines{"*A* " + peer.Nick() + " dances", "***" + peer.Nick() + "*** hush"}));
}

// ---------------------------------------------------------------- pastes, pacing

// A scripted server that welcomes one client and drops it, as real networks do, when it sends
// more than 10 lines within Window. Times are taken as the lines are read, on the thread that
// also runs the client.
class FloodServer {
 public:
  explicit FloodServer(std::chrono::milliseconds Window) : FWindow(Window) {}
  int Port() const { return FListener.Port(); }
  // Accepts the client that is connecting and welcomes it.
  bool Accept(const std::string& Nick) {
    const int fd = FListener.Accept();
    if (fd < 0) return false;
    FConn.Adopt(fd);
    FConn.Send(":flood.quibo.test 001 " + Nick + " :Welcome");
    FConn.Send(":flood.quibo.test 376 " + Nick + " :End of /MOTD command.");
    return true;
  }
  // Reads what has come (clienttest::WaitUntil reads the connection) and applies the limit.
  void Check() {
    FConn.Poll();
    const auto now = std::chrono::steady_clock::now();
    while (FTimes.size() < FConn.Lines().size()) FTimes.push_back(now);
    for (std::size_t i = 10; i < FTimes.size() && !Dropped; ++i)
      if (FTimes[i] - FTimes[i - 10] < FWindow) Dropped = true;
    if (Dropped && !FConn.Closed()) FConn.Adopt(-1);
  }
  const Lines& Received() const { return FConn.Lines(); }
  bool Dropped = false;

 private:
  std::chrono::milliseconds FWindow;
  testsupport::LoopbackListener FListener;
  RawPeer FConn{"flood"};
  std::vector<std::chrono::steady_clock::time_point> FTimes;
};

// The PRIVMSG texts to Target in Wire (lines without their line ends), in order.
Lines MessagesTo(const std::string& Target, const Lines& Wire) {
  Lines texts;
  const std::string head = "PRIVMSG " + Target + " :";
  for (const auto& l : Wire)
    if (l.rfind(head, 0) == 0) texts.push_back(l.substr(head.size()));
  return texts;
}

TEST(ClientPacing, AFloodLimitedServerKeepsTheClientThroughAFiftyLinePaste) {
  clienttest::ClientSession S;
  Tfrm_main* f = S.Start();
  // The client paces five lines at once and then one every two seconds; here the same rule
  // runs twenty times faster, against a server that allows ten lines in a twentieth of two
  // seconds.
  ASSERT_TRUE(S.PacedAsBuilt());
  EXPECT_EQ(f->irc->PacingOptions.Burst, 5);
  EXPECT_EQ(f->irc->PacingOptions.IntervalMs, 2000);
  f->irc->PacingOptions.Enabled = true;
  f->irc->PacingOptions.IntervalMs = 100;
  FloodServer server(std::chrono::milliseconds(100));
  f->irc->IrcOptions.MyNick = "me";
  f->irc->IrcOptions.ServerHost = "127.0.0.1";
  f->irc->IrcOptions.ServerPort = std::to_string(server.Port());
  f->irc->Connect();
  ASSERT_TRUE(server.Accept("me"));
  ASSERT_TRUE(WaitUntil([&] {
    server.Check();
    return f->irc->IsConnected() && !f->irc->InRegistration();
  }));
  Type(f, "/join #flood");
  Lines block;
  std::string pasted;
  for (int i = 1; i <= 50; ++i) {
    block.push_back("pasted line " + std::to_string(i));
    pasted += block.back() + "\n";
  }
  Paste(f, pasted);
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_Return, "\r");
  EXPECT_TRUE(WaitUntil(
      [&] {
        server.Check();
        return server.Dropped || MessagesTo("#flood", server.Received()).size() == 50;
      },
      60000));
  EXPECT_FALSE(server.Dropped);
  EXPECT_EQ(MessagesTo("#flood", server.Received()), block);
  EXPECT_TRUE(f->irc->IsConnected());
}

TEST(ClientPacing, LinesLeftWaitingWhenTheConnectionEndsAreCountedInTheStatusTab) {
  clienttest::ClientSession S;
  Tfrm_main* f = S.Start();
  auto server = std::make_unique<RawServer>();
  ASSERT_TRUE(S.Connect("me", server->Port()));
  f->irc->PacingOptions.Enabled = true;
  f->irc->PacingOptions.IntervalMs = 60000;
  Type(f, "/join #c");
  Paste(f, "one\ntwo\nthree\nfour\nfive\n");
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_Return, "\r");
  // Join and its two mode queries took three of the five lines of the burst.
  ASSERT_TRUE(WaitUntil([&] { return server->Received().find("PRIVMSG #c :two\r\n") != std::string::npos; }));
  EXPECT_EQ(f->irc->WaitingLines(), 3);
  server.reset();
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));
  EXPECT_TRUE(clienttest::Contains(Unstamped(f->MemoStatus),
                                   "*** 3 lines were not sent: the connection ended before their turn"));
  EXPECT_EQ(f->irc->WaitingLines(), 0);
}

// ---------------------------------------------------------------- the user's lines first

// The client on a scripted server, paced as built: five lines at once, then one every two
// seconds. The server answers nothing it is not scripted to.
class PacedScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    f->irc->PacingOptions.Enabled = true;
    ASSERT_EQ(f->irc->PacingOptions.IntervalMs, 2000);
  }
  bool Connect() { return S.ConnectTo(server, "me"); }
  // The server's lines from From on whose command (the first word) is Command, as they came.
  Lines Commands(const std::string& Command, std::size_t From = 0) const {
    Lines r;
    for (std::size_t i = From; i < server.Lines().size(); ++i)
      if (rtl::SameText(server.Lines()[i].substr(0, server.Lines()[i].find(' ')), Command))
        r.push_back(server.Lines()[i]);
    return r;
  }
  // Waits up to Ms for a line of the server's containing Part (from line From on).
  bool Arrives(const std::string& Part, std::size_t From, int Ms) {
    return WaitUntil([&] { return !server.Find(Part, From).empty(); }, Ms);
  }

  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  clienttest::ScriptServer server;
};

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST_F(PacedScriptTest, APartTypedRightAfterAJoinGoesAheadOfTheJoinsQueries) {
  // A new user's settings join a channel after the connect: its join and queries take three
  // lines of the first burst.
  main_unit::SettingsFile().WriteString("afterconnect", "join", "#a");
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(Arrives("Join #a", 0, 5000));
  const std::size_t from = server.Lines().size();
  Type(f, "/join #u");
  const auto enter = steady_clock::now();
  Type(f, "/part #u");
  EXPECT_TRUE(Arrives("part #u", from, 1000));
  EXPECT_LT(steady_clock::now() - enter, milliseconds(1000));
  // What waited to ask about #u is not sent any more.
  EXPECT_EQ(f->irc->WaitingLines(), 0);
  EXPECT_THAT(Commands("mode", from), testing::Not(testing::Contains(testing::HasSubstr("#u"))));

  // The server's replies about #u arrive after its tab has gone: none is an error box.
  const std::string me = ":me!u@127.0.0.1 ", srv = std::string(":") + clienttest::ScriptServer::kName + " ";
  for (const std::string& l :
       {me + "JOIN :#u", srv + "332 me #u :the topic", srv + "353 me = #u :@me", srv + "366 me #u :End of /NAMES list.",
        srv + "324 me #u +nt", srv + "329 me #u 1700000000", srv + "367 me #u *!*@bad.example op 1700000000",
        srv + "368 me #u :End of Channel Ban List", me + "PART #u", srv + "401 me nobody :No such nick/channel"})
    server.Send(l);
  ASSERT_TRUE(
      WaitUntil([&] { return clienttest::Contains(Unstamped(f->MemoStatus), "nobody :No such nick/channel"); }));
  EXPECT_TRUE(S.Boxes().Requests().empty());
  EXPECT_EQ(S.ChannelMemo("#u"), nullptr);
  EXPECT_TRUE(clienttest::Contains(Unstamped(f->MemoStatus), "*E* Cannot find channel tab..."));
  EXPECT_TRUE(f->irc->IsConnected());
}

TEST_F(PacedScriptTest, AnOperatorFlappingAModeNeverHoldsBackWhatTheUserTypes) {
  ASSERT_TRUE(Connect());
  // After the connect timer's tick, which would rejoin the tab.
  ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
  Type(f, "/join #t");
  const std::string srv = std::string(":") + clienttest::ScriptServer::kName + " ";
  server.Send(":me!u@127.0.0.1 JOIN :#t");
  server.Send(srv + "353 me = #t :@op me");
  server.Send(srv + "366 me #t :End of /NAMES list.");
  ASSERT_TRUE(WaitUntil([&] { return S.ChannelList("#t") && S.ChannelList("#t")->Count() == 2; }));
  TMemo* memo = S.ChannelMemo("#t");
  // The most lines waiting at any mode change.
  int most = 0;
  const auto shown = f->irc->OnIRCMode;
  f->irc->OnIRCMode = [&, shown](TObject* Sender, const std::string& a, const std::string& b, const std::string& c,
                                 const std::string& d) {
    shown(Sender, a, b, c, d);
    most = std::max(most, f->irc->WaitingLines());
  };
  // 2,000 times +m and -m, sent in batches that the client reads as they come.
  for (int batch = 0; batch < 20; ++batch) {
    const int before = memo->Lines.Count();
    for (int i = 0; i < 100; ++i) {
      server.Send(":op!o@op.example MODE #t +m");
      server.Send(":op!o@op.example MODE #t -m");
    }
    ASSERT_TRUE(WaitUntil([&] { return memo->Lines.Count() >= before + 200; }, 20000)) << batch;
  }
  EXPECT_LE(most, 1);
  EXPECT_LE(f->irc->WaitingLines(), 1);
  const std::size_t from = server.Lines().size();
  const auto enter = steady_clock::now();
  Type(f, "after the flapping");
  EXPECT_TRUE(Arrives("PRIVMSG #t :after the flapping", from, 3000));
  EXPECT_LT(steady_clock::now() - enter, milliseconds(3000));
}

TEST(ClientPacing, AutomaticLinesNotSentForWantOfRoomAreCountedInTheStatusTab) {
  clienttest::ClientSession S;
  Tfrm_main* f = S.Start();
  RawServer server;
  ASSERT_TRUE(S.Connect("me", server.Port()));
  f->irc->PacingOptions.Enabled = true;
  f->irc->PacingOptions.IntervalMs = 50;
  // Three go at once, fifty wait, seven find no room.
  for (int i = 0; i < 60; ++i)
    f->irc->Quote("mode #q" + std::to_string(i), tamble::AutomaticLane("#q" + std::to_string(i)));
  const std::string told =
      "*** 7 of the client's own lines were not sent (channel queries, rejoins, feed announcements, replies): "
      "too many were waiting";
  ASSERT_TRUE(WaitUntil([&] { return clienttest::Contains(Unstamped(f->MemoStatus), told); }));
  Type(f, "/join #typed");
  ASSERT_TRUE(WaitUntil([&] { return server.Received().find("Join #typed\r\n") != std::string::npos; }));
  // The user's line went ahead of the automatic ones that still waited.
  EXPECT_LT(server.Received().find("Join #typed\r\n"), server.Received().find("mode #q40\r\n"));
}

TEST(Pastes, FortyThousandCharactersArriveWhole) {
  clienttest::ClientSession S;
  Tfrm_main* f = S.Start();
  RawServer server;
  ASSERT_TRUE(S.Connect("me", server.Port()));
  Type(f, "/join #p");
  // Short lines, and one line far longer than a message may be.
  Lines block;
  std::string pasted;
  const std::string longLine = LongText(3000);
  for (qsizetype chars = 0; chars <= 40000;) {
    block.push_back(block.size() == 999 ? longLine : "pasted line " + std::to_string(block.size() + 1));
    pasted += block.back() + "\n";
    chars += QString::fromStdString(block.back()).size() + 1;
  }
  ASSERT_GT(QString::fromStdString(pasted).size(), 40000);
  const std::size_t from = server.Received().size();
  Paste(f, pasted);
  EXPECT_EQ(server.Received().size(), from);
  guitest::KeyPress(f->ed_Sendmsg, Qt::Key_Return, "\r");
  const std::string last = "PRIVMSG #p :" + block.back() + "\r\n";
  ASSERT_TRUE(WaitUntil([&] { return server.Received().find(last, from) != std::string::npos; }, 20000));
  Lines wire;
  for (const auto& l : guitext::SplitLines(server.Received().substr(from)))
    if (!l.empty()) wire.push_back(l);
  const Lines got = MessagesTo("#p", wire);
  // Every line in order; the long one in parts that give it back.
  const auto longAt = static_cast<std::ptrdiff_t>(999);
  ASSERT_GT(got.size(), block.size());
  const std::size_t longParts = got.size() - block.size() + 1;
  EXPECT_EQ(Lines(got.begin(), got.begin() + longAt), Lines(block.begin(), block.begin() + longAt));
  EXPECT_TRUE(RebuildsText(longLine,
                           Lines(got.begin() + longAt, got.begin() + longAt + static_cast<std::ptrdiff_t>(longParts))));
  EXPECT_EQ(Lines(got.begin() + longAt + static_cast<std::ptrdiff_t>(longParts), got.end()),
            Lines(block.begin() + longAt + 1, block.end()));
  for (const auto& l : wire) EXPECT_LE(l.size() + 2, 512u);
}

}  // namespace
