// The operator's tools on ngircd: the nick-list menu's op, voice, kick and ban items, the
// channel-status dialog, and a nick change the server refuses.
#include <fstream>

#include "client/ChanStatus.h"
#include "client/msgdialog.h"
#include "client/uCommon.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::Contains;
using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

// Connected client that records each sent line into Sent and gets a fresh channel name in each
// test.
class OperatorTest : public clienttest::ConnectedClientTest {
 protected:
  OperatorTest() : ConnectedClientTest("oper") {}
  void SetUp() override {
    ConnectedClientTest::SetUp();
    if (HasFatalFailure()) return;
    clienttest::RecordSent(f, Sent);
    Chan = Unique("#op");
  }
  void TearDown() override {
    // Stops a delayed kick and clears a pending ban so neither can fire into the next test.
    f->irc->BeforeQuote = nullptr;
    f->TimerKick->SetEnabled(false);
    main_unit::ClearPendingBan();
  }
  // Joins Chan (first, so as its operator) and lets the peers join after.
  void JoinWith(std::initializer_list<RawPeer*> peers) {
    // The client joins the new channel first so the server makes it the channel operator.
    ASSERT_TRUE(S.JoinChannel(Chan));
    for (RawPeer* p : peers) {
      ASSERT_TRUE(p->Connect());
      ASSERT_TRUE(p->Join(Chan));
    }
    // Waits for every peer plus the client itself to appear in the nick list.
    ASSERT_TRUE(WaitUntil([&] { return ListItems(List()).size() == peers.size() + 1; }));
    // Drops the join traffic so the tests compare only the lines their actions send.
    Sent.clear();
  }
  TListBox* List() const { return S.ChannelList(Chan); }
  void Select(const Lines& nicks) {
    TListBox* lb = List();
    for (int i = 0; i < lb->Count(); ++i)
      lb->SetSelected(i, std::find(nicks.begin(), nicks.end(), NickListBare(lb->Strings(i))) != nicks.end());
  }
  void Focus(const std::string& nick) {
    TListBox* lb = List();
    for (int i = 0; i < lb->Count(); ++i)
      if (NickListBare(lb->Strings(i)) == nick) lb->SetItemIndex(i);
  }
  // Waits until the nick list holds Items (in the list's own order).
  bool ListIs(Lines items) {
    // Sorts the expected items by the list's own ordering, so callers may give them in any order.
    std::stable_sort(items.begin(), items.end(), ListOrderLess);
    return WaitUntil([&] { return ListItems(List()) == items; });
  }

  std::string Chan;
  Lines Sent;
};

TEST_F(OperatorTest, OpDeopVoiceDevoiceActOnEverySelectedPeer) {
  RawPeer a(Unique("pa")), b(Unique("pb")), c(Unique("pc")), d(Unique("pd"));
  JoinWith({&a, &b, &c, &d});
  const Lines three{a.Nick(), b.Nick(), c.Nick()};
  Select(three);
  // One MODE line is expected for each selected nick, each with the "+oooo" mode string and a
  // single nick.
  f->Op1->trigger();
  EXPECT_EQ(Sent, (Lines{"MODE " + Chan + " +oooo " + a.Nick(), "MODE " + Chan + " +oooo " + b.Nick(),
                         "MODE " + Chan + " +oooo " + c.Nick()}));
  EXPECT_TRUE(ListIs({"@" + a.Nick(), "@" + b.Nick(), "@" + c.Nick(), "@" + Me, d.Nick()}))
      << ::testing::PrintToString(ListItems(List()));

  Sent.clear();
  Select({a.Nick(), b.Nick(), c.Nick(), d.Nick()});
  f->Deop1->trigger();  // d carries no "@": skipped
  EXPECT_EQ(Sent.size(), 3u);
  EXPECT_TRUE(ListIs({"@" + Me, a.Nick(), b.Nick(), c.Nick(), d.Nick()}));

  Sent.clear();
  Select(three);
  f->voice1->trigger();
  EXPECT_EQ(Sent, (Lines{"MODE " + Chan + " +v " + a.Nick(), "MODE " + Chan + " +v " + b.Nick(),
                         "MODE " + Chan + " +v " + c.Nick()}));
  EXPECT_TRUE(ListIs({"@" + Me, "+" + a.Nick(), "+" + b.Nick(), "+" + c.Nick(), d.Nick()}));
  Sent.clear();
  Select(three);
  f->Devoice1->trigger();
  EXPECT_EQ(Sent, (Lines{"MODE " + Chan + " -v " + a.Nick(), "MODE " + Chan + " -v " + b.Nick(),
                         "MODE " + Chan + " -v " + c.Nick()}));
  EXPECT_TRUE(ListIs({"@" + Me, a.Nick(), b.Nick(), c.Nick(), d.Nick()}));
  // Passes if d got no " -v " line, or got none naming d itself.
  EXPECT_TRUE(d.Find(" -v ").empty() || d.Find(" -v " + d.Nick()).empty());
}

TEST_F(OperatorTest, KickWaitsTwoSecondsAndKickWhyTakesTheTypedReason) {
  RawPeer a(Unique("ka")), b(Unique("kb"));
  JoinWith({&a, &b});
  Focus(a.Nick());
  // Kick only starts TimerKick; the KICK goes out when it fires, so the peer is given 4000 ms.
  f->Kick1->trigger();
  EXPECT_TRUE(Sent.empty());  // not yet
  EXPECT_TRUE(f->TimerKick->Enabled());
  // With no reason typed, the client's own nick is the kick reason.
  ASSERT_TRUE(a.WaitFor(" KICK " + Chan + " " + a.Nick() + " :" + Me, 0, 4000));
  EXPECT_FALSE(f->TimerKick->Enabled());

  Focus(b.Nick());
  // Kick (why) opens the input dialog labelled "Reason"; OK sends the kick at once.
  f->kickwhy1->trigger();
  ASSERT_TRUE(msgdialog::kickmsg->isVisible());
  EXPECT_EQ(msgdialog::kickmsg->Label1->text(), "Reason");
  msgdialog::kickmsg->ed_reason->SetText("flooding");
  msgdialog::kickmsg->btn_ok->click();
  EXPECT_TRUE(Contains(Sent, "KICK " + Chan + " " + b.Nick() + " :flooding"));
  ASSERT_TRUE(b.WaitFor(" KICK " + Chan + " " + b.Nick() + " :flooding"));
  EXPECT_TRUE(ListIs({"@" + Me}));
}

TEST_F(OperatorTest, BanSetsAHostMaskFromTheWhoisAndALaterWhoisBansNobody) {
  RawPeer a(Unique("ba")), b(Unique("bb"));
  JoinWith({&a, &b});
  Focus(a.Nick());
  // BanKick sends only a WHOIS first; the ban mask is built from the host in the reply, and the
  // kick follows after it.
  f->BanKick1->trigger();
  EXPECT_EQ(Sent, Lines{"WHOIS " + a.Nick()});
  ASSERT_TRUE(a.WaitFor(" MODE " + Chan + " +b *!*@127.0.0.1"));
  ASSERT_TRUE(a.WaitFor(" KICK " + Chan + " " + a.Nick(), 0, 4000));
  // The ban goes out as the second sent line, straight after the WHOIS.
  EXPECT_EQ(Sent[1], "MODE " + Chan + " +b *!*@127.0.0.1");
  // The WHOIS asked for the ban is not shown.
  for (const auto& l : Unstamped(f->MemoStatus)) EXPECT_EQ(l.find(a.Nick() + " is "), std::string::npos) << l;
  const std::size_t from = a.Lines().size();
  a.Send("JOIN " + Chan);
  // Rejoining is refused with numeric 474, so the ban holds on the server.
  EXPECT_TRUE(a.WaitFor(" 474 ", from));

  // The ban list of the channel holds the new mask.
  ASSERT_TRUE(WaitUntil([&] { return !main_unit::ChatWindows[0]->BanList.empty(); }));
  EXPECT_EQ(main_unit::ChatWindows[0]->BanList[0].rfind("*!*@127.0.0.1 set by " + Me + " @ ", 0), 0u);

  Sent.clear();
  f->MemoStatus->Lines.Clear();
  // A WHOIS asked for by hand afterwards shows in full and leads to no MODE line.
  f->irc->Whois(b.Nick());
  ASSERT_TRUE(WaitUntil([&] { return Contains(Unstamped(f->MemoStatus), b.Nick() + " End of WHOIS list"); }))
      << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_EQ(Sent, Lines{"WHOIS " + b.Nick()});
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), b.Nick() + " is ~" + b.Nick() + "@127.0.0.1 * Peer " + b.Nick()));
}

TEST_F(OperatorTest, BanFindsTheHostWhateverTheRealNameHolds) {
  // Mode letters, or the stars of a server notice: the WHOIS reply is read by its fields.
  for (const std::string realName : {"gimme +o now -b", "*** not a notice ***"}) {
    SCOPED_TRACE(realName);
    Chan = Unique("#rn");
    ASSERT_TRUE(S.JoinChannel(Chan));
    RawPeer a(Unique("rn"));
    // Connects to the usual port with the given real name.
    ASSERT_TRUE(a.Connect(clienttest::ServerPort(), realName));
    ASSERT_TRUE(a.Join(Chan));
    ASSERT_TRUE(ListIs({"@" + Me, a.Nick()}));
    Sent.clear();
    Focus(a.Nick());
    f->Ban1->trigger();
    ASSERT_TRUE(a.WaitFor(" MODE " + Chan + " +b *!*@127.0.0.1")) << ::testing::PrintToString(Sent);
    EXPECT_EQ(Sent, (Lines{"WHOIS " + a.Nick(), "MODE " + Chan + " +b *!*@127.0.0.1"}));
  }
}

TEST_F(OperatorTest, ChannelNamedWithModeLettersKeepsItsModesBansRepliesAndKick) {
  // A channel whose name holds "-b", made by a peer with a limit and a ban.
  Chan = Unique("#debian-boot");
  RawPeer owner(Unique("db"));
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.Join(Chan));
  owner.Send("MODE " + Chan + " +l 25");
  owner.Send("MODE " + Chan + " +b *!*@banned.example");
  ASSERT_TRUE(owner.WaitFor(" MODE " + Chan + " +b "));
  // The client joins a channel the peer made, so the client is not its operator.
  f->SendCommandMsg("join", "/join " + Chan);
  uCommon::TChatWindow& rec = *main_unit::ChatWindows[0];
  // Waits until the mode and ban-list replies for the join have both been taken in.
  ASSERT_TRUE(WaitUntil([&] { return !main_unit::ChannelModesAwaited() && !main_unit::ChannelBansAwaited(); }))
      << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_NE(rec.Modes.find('l'), std::string::npos) << rec.Modes;
  EXPECT_EQ(rec.Limit, "25");
  ASSERT_EQ(rec.BanList.size(), 1u);
  EXPECT_EQ(rec.BanList[0].rfind("*!*@banned.example set by " + owner.Nick() + " @ ", 0), 0u);

  // Not an operator here: the refusal goes to the channel's tab.
  f->irc->Quote("MODE " + Chan + " +m");
  ASSERT_TRUE(WaitUntil(
      [&] { return Unstamped(S.ChannelMemo(Chan)).back() == "*E* " + Me + ": You're not channel operator"; }));

  // Kicked with a reason holding "+o": the tab closes.
  owner.Send("KICK " + Chan + " " + Me + " :gimme +o now");
  ASSERT_TRUE(WaitUntil([&] { return S.ChannelMemo(Chan) == nullptr; }));
  EXPECT_TRUE(Contains(Unstamped(f->MemoStatus), "You have been kicked from " + Chan + " by " + owner.Nick()));
}

TEST_F(OperatorTest, NonOperatorIsRefusedAndNothingIsSent) {
  RawPeer owner(Unique("own"));
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.Join(Chan));
  ASSERT_TRUE(S.JoinChannel(Chan));
  ASSERT_TRUE(ListIs({"@" + owner.Nick(), Me}));
  Sent.clear();
  Select({owner.Nick()});
  Focus(owner.Nick());
  // Every operator action is tried as a non-operator: nothing may be sent, the kick timer stays
  // off, and the channel tab shows the refusal.
  for (QAction* item : {f->Op1, f->Deop1, f->voice1, f->Devoice1, f->Kick1, f->Ban1, f->BanKick1}) item->trigger();
  EXPECT_TRUE(Sent.empty()) << ::testing::PrintToString(Sent);
  EXPECT_FALSE(f->TimerKick->Enabled());
  EXPECT_EQ(Unstamped(S.ChannelMemo(Chan)).back(), "*E* " + Me + ": You're not channel operator");
}

TEST_F(OperatorTest, ChannelStatusDialogShowsKeyAndLimitAndSendsTheChanges) {
  RawPeer p(Unique("cs"));
  JoinWith({&p});
  // The peer is made operator so it can set the key and limit below.
  f->irc->Op(p.Nick(), Chan);
  ASSERT_TRUE(ListIs({"@" + Me, "@" + p.Nick()}));
  p.Send("MODE " + Chan + " +k sekrit");
  p.Send("MODE " + Chan + " +l 25");
  uCommon::TChatWindow& rec = *main_unit::ChatWindows[0];
  ASSERT_TRUE(WaitUntil([&] {
    return rec.ChannelKey == "sekrit" && rec.Limit == "25" && !main_unit::ChannelModesAwaited();
  })) << rec.Modes;

  auto* d = chanstatus::frm_ChanStatus;
  d->ShowStatus();
  EXPECT_EQ(chanstatus::StatusChannel, Chan);
  EXPECT_TRUE(d->cb_Key->Checked());
  EXPECT_EQ(d->ed_Key->Text(), "sekrit");
  EXPECT_TRUE(d->cb_UserLimit->Checked());
  EXPECT_EQ(d->ed_UserLimit->Text(), "25");

  // Only t ticked: every other letter the channel has is removed, the key with its value; the
  // letters it had and still has are not sent again.
  for (TCheckBox* b :
       {d->cb_NoExtMsg, d->cb_InviteOnly, d->cb_Moderated, d->cb_Key, d->cb_UserLimit, d->cb_Private, d->cb_Secret})
    b->SetChecked(false);
  // If the channel already has t, "+t" is not expected to be sent again.
  const bool hadT = rec.Modes.find('t') != std::string::npos;
  d->cb_OpTopic->SetChecked(true);
  std::string removed;
  // Collects the letters to remove in the order Modes holds them, skipping its leading '+'. E.g.
  // "+tnkl" gives "nkl" and the line "mode <chan> -nkl sekrit"; the key's value follows because -k
  // carries it.
  for (char c : rec.Modes.substr(1))
    if (c != 't' && std::string("smnipkl").find(c) != std::string::npos) removed += c;
  Sent.clear();
  d->btn_StatusOkClick();
  EXPECT_EQ(Sent, Lines{"mode " + Chan + " " + (hadT ? "" : "+t") + "-" + removed + " sekrit"});  // no TOPIC
  EXPECT_FALSE(d->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return rec.Modes == "+t"; })) << rec.Modes;
  EXPECT_EQ(rec.ChannelKey, "");

  // A changed topic goes out alone; Enter in the topic acts as Ok.
  d->ShowStatus();
  Sent.clear();
  d->ed_channeltopic->SetText("fresh topic");
  // Enter in the topic field sends only the TOPIC line, since the modes are unchanged.
  guitest::KeyPress(d->ed_channeltopic, Qt::Key_Return, "\r");
  EXPECT_EQ(Sent, (Lines{"TOPIC " + Chan + " :fresh topic"}));
  ASSERT_TRUE(p.WaitFor(" TOPIC " + Chan + " :fresh topic"));

  // Two bans, one mask the start of the other: removing *!*@a keeps *!*@a.b.
  f->irc->Quote("MODE " + Chan + " +b *!*@a");
  f->irc->Quote("MODE " + Chan + " +b *!*@a.b");
  ASSERT_TRUE(WaitUntil([&] { return rec.BanList.size() == 2; }));
  d->ShowStatus();
  ASSERT_EQ(d->lb_ChannelBanlist->Count(), 2);
  d->lb_ChannelBanlist->SetItemIndex(0);
  Sent.clear();
  d->btn_StatusRemove->click();
  EXPECT_EQ(Sent, Lines{"mode " + Chan + " -b *!*@a"});
  ASSERT_TRUE(WaitUntil([&] { return rec.BanList.size() == 1; }));
  // Only the longer mask is left; 13 characters cover "*!*@a.b set b".
  EXPECT_EQ(rec.BanList[0].substr(0, 13), "*!*@a.b set b");
  EXPECT_EQ(d->lb_ChannelBanlist->Count(), 1);
  EXPECT_EQ(d->lb_ChannelBanlist->Strings(0).substr(0, 8), "*!*@a.b ");
  d->btn_StatusCancelClick();

  // Ok after the channel's tab closed changes and sends nothing.
  d->ShowStatus();
  // The channel tab is closed while the dialog is open; OK then sends nothing.
  uCommon::CloseActiveWindow(Chan);
  Sent.clear();
  d->btn_StatusOkClick();
  EXPECT_TRUE(Sent.empty());
}

TEST_F(OperatorTest, NickTakenByAMemberRenamesNobodyAndNoNameSendsNothing) {
  RawPeer a(Unique("taken"));
  JoinWith({&a});
  // Asks for a nick a channel member already holds; the server refuses it.
  f->SendCommandMsg("nick", "/nick " + a.Nick());
  ASSERT_TRUE(WaitUntil([&] { return Contains(Unstamped(f->MemoStatus), a.Nick() + " :Nickname already in use"); }))
      << ::testing::PrintToString(Unstamped(f->MemoStatus));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, Me);
  EXPECT_EQ(ListItems(List()), (Lines{"@" + Me, a.Nick()}));

  // No name, or only blanks: nothing goes out and the own lines keep the nick.
  Sent.clear();
  // A missing or blank-only name sends nothing at all.
  for (const char* line : {"/nick", "/nick ", "/nick    "}) f->SendCommandMsg("nick", line);
  EXPECT_TRUE(Sent.empty()) << ::testing::PrintToString(Sent);
  uCommon::SayToChannel(0, Chan, f->irc->IrcOptions.MyNick, "hello");
  ASSERT_TRUE(a.WaitFor("PRIVMSG " + Chan + " :hello"));
  EXPECT_EQ(Unstamped(S.ChannelMemo(Chan)).back(), "<" + Me + "> hello");
}

TEST(NickRefused, ServerRefusingTheAwayNickKeepsTheNickAndEndsTheAwayState) {
  // This server allows at most 9 characters per nick, as the expected refusal shows.
  const int port = clienttest::ShortNickServerPort();
  ASSERT_GT(port, 0);
  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = S.Start();
  // Eight characters plus "^Away" make 13, over the server's limit.
  const std::string me = Unique("shortn");  // 8 characters: the away nick gets too long
  main_unit::Tfrm_main* form = S.Form();
  form->irc->IrcOptions.MyNick = form->irc->IrcOptions.UserName = me;
  form->irc->IrcOptions.ServerHost = "127.0.0.1";
  form->irc->IrcOptions.ServerPort = std::to_string(port);
  form->irc->Connect();
  ASSERT_TRUE(WaitUntil([&] { return f->irc->IsConnected() && !f->irc->InRegistration(); }));
  const std::string chan = Unique("#sn");
  f->irc->Join(chan);
  uCommon::OpenChannelWindow(chan);
  f->PageControl1->SetActivePageIndex(1);
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList(chan)) == Lines{"@" + me}; }));

  // The away entry asks for "<nick>^Away", too long here.
  msgdialog::MessageDialogMode = "awayreason";
  msgdialog::kickmsg->ShowDialog();
  msgdialog::kickmsg->ed_reason->SetText("lunch");
  msgdialog::kickmsg->btn_ok->click();
  // Away is already marked after OK, before any server reply.
  EXPECT_TRUE(main_unit::AwayActive);
  const std::string refused = me + "^Away :Nickname too long, max. 9 characters";
  ASSERT_TRUE(WaitUntil([&] { return Unstamped(f->MemoStatus).back() == refused; }))
      << ::testing::PrintToString(Unstamped(f->MemoStatus));
  // The refusal keeps the old nick and the nick-list entry, and ends the away state with its
  // reason cleared.
  EXPECT_EQ(f->irc->IrcOptions.MyNick, me);
  EXPECT_EQ(ListItems(S.ChannelList(chan)), Lines{"@" + me});
  EXPECT_FALSE(main_unit::AwayActive);
  EXPECT_EQ(main_unit::AwayReason, "");
  // The server still knows the nick: a peer reaches it.
  RawPeer p(Unique("snp"));
  ASSERT_TRUE(p.Connect(port));
  // A message to the old nick opens a private tab, so the server still knows the client by that
  // nick.
  p.Send("PRIVMSG " + me + " :still there?");
  EXPECT_TRUE(WaitUntil([&] { return S.PMMemo(p.Nick()) != nullptr; }));
}

}  // namespace
