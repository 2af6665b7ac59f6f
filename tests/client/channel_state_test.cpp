// A channel's topic and stored state (modes, limit, bans) on ngircd, across joins, reconnects
// and a move to another server, and the channel-status dialog that shows and changes them.
#include <fstream>

#include "client/ChanStatus.h"
#include "client/uCommon.h"
#include "platform/rtl.h"
#include "support/TestPeers.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::Contains;
using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

class ChannelStateTest : public clienttest::ConnectedClientTest {
 protected:
  ChannelStateTest() : ConnectedClientTest("cst") {}
  void SetUp() override {
    ConnectedClientTest::SetUp();
    if (HasFatalFailure()) return;
    clienttest::RecordSent(f, Sent);
    Chan = Unique("#st");
  }
  void TearDown() override {
    f->irc->BeforeQuote = nullptr;
    if (chanstatus::frm_ChanStatus) chanstatus::frm_ChanStatus->hide();
  }
  // Waits until the client is in Chan (on the server it is connected to now) and the replies
  // about the channel's modes and bans are in.
  bool Settled() {
    return WaitUntil([&] {
      return f->irc->IsConnected() && f->irc->Channels().Find(Chan) && !main_unit::ChannelModesAwaited() &&
             !main_unit::ChannelBansAwaited() && !f->TimerConnect->Enabled();
    });
  }
  void Join() {
    f->SendCommandMsg("join", "/join " + Chan);
    ASSERT_TRUE(Settled()) << ::testing::PrintToString(Unstamped(f->MemoStatus));
  }
  uCommon::TChatWindow& Rec() const {
    return *main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(rtl::LowerCase(Chan)))];
  }
  Lines Shown() const { return Unstamped(S.ChannelMemo(Chan)); }
  // What the dialog's Ok sends for Chan, touching nothing: nothing.
  Lines OkUntouched() {
    chanstatus::frm_ChanStatus->ShowStatus();
    Sent.clear();
    chanstatus::frm_ChanStatus->btn_StatusOkClick();
    return Sent;
  }

  std::string Chan;
  Lines Sent;
};

TEST_F(ChannelStateTest, TopicReplyShowsAsTheTopicAndAChangeNamesItsMaker) {
  RawPeer owner(Unique("tw"));
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.Join(Chan));
  owner.Send("TOPIC " + Chan + " :first topic");
  ASSERT_TRUE(owner.WaitFor(" TOPIC " + Chan));
  Join();
  EXPECT_TRUE(Contains(Shown(), "*** Topic is : first topic")) << ::testing::PrintToString(Shown());

  // A quiet channel (few lines in its tab): another member's change names him.
  owner.Send("TOPIC " + Chan + " :second topic");
  ASSERT_TRUE(WaitUntil([&] { return Rec().Topic == "second topic"; }));
  EXPECT_EQ(Shown().back(), "*** " + owner.Nick() + " Changes topic to 'second topic'");

  // A reconnect that identifies to the nick service: the rejoin's topic reply is the topic,
  // whatever line the tab ends with.
  std::ofstream("settings.qcf") << "[afterconnect]\nnickserv=pw\n";
  f->SendCommandMsg("server", "/server 127.0.0.1:" + std::to_string(clienttest::ServerPort()));
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(WaitUntil([&] { return Shown().back() == "*** Topic is : second topic"; }))
      << ::testing::PrintToString(Shown());
  for (const auto& l : Shown()) EXPECT_EQ(l.find("***  Changes"), std::string::npos) << l;
}

TEST_F(ChannelStateTest, StatusDialogNeverSendsAnUntouchedTopic) {
  RawPeer owner(Unique("lt"));
  ASSERT_TRUE(owner.Connect());
  ASSERT_TRUE(owner.Join(Chan));
  owner.Send("TOPIC " + Chan + " :caf\xe9 latin");  // not UTF-8
  ASSERT_TRUE(owner.WaitFor(" TOPIC " + Chan));
  Join();
  ASSERT_EQ(Rec().Topic, "caf\xe9 latin");
  EXPECT_EQ(OkUntouched(), Lines{});

  // An edited topic goes out, as typed (UTF-8), and nothing else: the modes are untouched.
  chanstatus::frm_ChanStatus->ShowStatus();
  chanstatus::frm_ChanStatus->ed_channeltopic->SetText("caf\xc3\xa9 neuf");
  Sent.clear();
  chanstatus::frm_ChanStatus->btn_StatusOkClick();
  EXPECT_EQ(Sent, Lines{"TOPIC " + Chan + " :caf\xc3\xa9 neuf"});
}

TEST_F(ChannelStateTest, ModesAndBansAreReadAfreshOnEveryJoin) {
  // On the first server the client made the channel with a limit and a ban.
  Join();
  f->irc->Quote("MODE " + Chan + " +l 25");
  f->irc->Quote("MODE " + Chan + " +b *!*@old.example");
  ASSERT_TRUE(
      WaitUntil([&] { return Rec().Limit == "25" && Rec().BanList.size() == 1 && !main_unit::ChannelModesAwaited(); }));

  // The same channel on another network: no limit, another ban.
  testsupport::NgircdServer second;
  ASSERT_TRUE(second.Start());
  RawPeer there(Unique("nw"));
  ASSERT_TRUE(there.Connect(second.Port()));
  ASSERT_TRUE(there.Join(Chan));
  there.Send("MODE " + Chan + " +b *!*@new.example");
  ASSERT_TRUE(there.WaitFor(" MODE " + Chan + " +b "));
  f->SendCommandMsg("server", "/server 127.0.0.1:" + std::to_string(second.Port()));
  ASSERT_TRUE(Settled()) << ::testing::PrintToString(Unstamped(f->MemoStatus));
  ASSERT_TRUE(WaitUntil([&] { return Rec().BanList.size() == 1 && Rec().Limit.empty(); }))
      << Rec().Limit << ::testing::PrintToString(Rec().BanList);
  EXPECT_EQ(Rec().BanList[0].rfind("*!*@new.example set by " + there.Nick() + " @ ", 0), 0u);
  EXPECT_EQ(Rec().Modes.find('l'), std::string::npos) << Rec().Modes;

  // The dialog shows and sends what this server has.
  chanstatus::frm_ChanStatus->ShowStatus();
  EXPECT_FALSE(chanstatus::frm_ChanStatus->cb_UserLimit->Checked());
  EXPECT_EQ(chanstatus::frm_ChanStatus->lb_ChannelBanlist->Count(), 1);
  EXPECT_EQ(OkUntouched(), Lines{});

  // A fresh join of a tab asks once: the join's own reply asks nothing more.
  const std::string other = Unique("#fresh");
  Sent.clear();
  f->SendCommandMsg("join", "/join " + other);
  ASSERT_TRUE(WaitUntil([&] { return f->irc->Channels().Find(other) && !main_unit::ChannelBansAwaited(); }));
  EXPECT_EQ(Sent, (Lines{"Join " + other, "mode " + other + " +b", "mode " + other}));
}

}  // namespace
