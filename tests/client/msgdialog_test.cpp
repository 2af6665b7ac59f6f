// The input dialog on the real main window: each mode's OK, Enter, Cancel, and the pending ban
// it carries for the nick-list menu. Outgoing lines are caught before they reach a socket.
#include "client/msgdialog.h"

#include <fstream>

#include "engine/ircblowfish.h"
#include "support/client/ClientHarness.h"
#include "support/gui/gui_fixture.h"

namespace {

using clienttest::ListItems;
using clienttest::Unstamped;
using msgdialog::kickmsg;
using Lines = std::vector<std::string>;

class KickMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f = S.Start();
    f->irc->QuoteSink = [this](const std::string& l) { Wire.push_back(l); };
    f->irc->IrcOptions.MyNick = "me";
    ASSERT_NE(kickmsg, nullptr);
  }
  void TearDown() override { msgdialog::GoAway = nullptr; }
  // Opens the dialog the way a caller does and types Text.
  void Open(const std::string& Mode, const std::string& Text) {
    msgdialog::MessageDialogMode = Mode;
    kickmsg->SetLabel("Reason");
    kickmsg->ShowDialog();
    kickmsg->ed_reason->SetText(Text);
  }
  void Activate(const std::string& Caption) {
    for (int i = 0; i < f->PageControl1->PageCount(); ++i)
      if (f->PageControl1->Pages(i)->Caption() == Caption) f->PageControl1->SetActivePageIndex(i);
  }

  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
  Lines Wire;
};

TEST_F(KickMsgTest, StartsHiddenAndEnterActsAsOkWithoutTyping) {
  EXPECT_FALSE(kickmsg->isVisible());
  EXPECT_EQ(kickmsg->windowTitle(), "Input Request");
  uCommon::OpenChannelWindow("#c");
  main_unit::ChannelListBoxes[0]->Add("bob");
  Wire.clear();
  main_unit::KickNick = "bob";
  main_unit::KickChannel = "#c";
  Open("kick", "go away");
  EXPECT_TRUE(kickmsg->isVisible());
  guitest::KeyPress(kickmsg->ed_reason, Qt::Key_Return, "\r");
  EXPECT_EQ(Wire, Lines{"KICK #c bob :go away\r\n"});
  EXPECT_FALSE(kickmsg->isVisible());
  EXPECT_EQ(kickmsg->ed_reason->Text(), "");
  EXPECT_TRUE(ListItems(main_unit::ChannelListBoxes[0]).empty());
}

TEST_F(KickMsgTest, KickWithoutReasonUsesOwnNickAndBanKickWaitsForWhois) {
  uCommon::OpenChannelWindow("#c");
  Wire.clear();
  main_unit::KickNick = "bob";
  main_unit::KickChannel = "#c";
  Open("kick", "");
  kickmsg->btn_ok->click();
  EXPECT_EQ(Wire, Lines{"KICK #c bob :me\r\n"});

  // Ban, Kick (why): the WHOIS goes out at once, the kick waits for the timer with the reason.
  Wire.clear();
  main_unit::KickBanPending = true;
  main_unit::BanNick = main_unit::KickNick = "carl";
  main_unit::BanChannel = main_unit::KickChannel = "#c";
  Open("kick", "spam");
  kickmsg->btn_ok->click();
  EXPECT_EQ(Wire, Lines{"WHOIS carl\r\n"});
  EXPECT_EQ(main_unit::KickReason, "spam");
  EXPECT_TRUE(f->TimerKick->Enabled());
  EXPECT_TRUE(main_unit::KickBanPending);  // until carl's WHOIS reply
  f->TimerKick->SetEnabled(false);
}

TEST_F(KickMsgTest, CancelChangesNothingAndCallsOffAPendingBan) {
  main_unit::KickBanPending = true;
  main_unit::BanNick = main_unit::KickNick = "carl";
  main_unit::BanChannel = main_unit::KickChannel = "#c";
  main_unit::ManualKey = "k";
  Open("kick", "typed");
  kickmsg->btn_cancel->click();
  EXPECT_TRUE(Wire.empty());
  EXPECT_FALSE(kickmsg->isVisible());
  EXPECT_EQ(kickmsg->ed_reason->Text(), "");
  EXPECT_FALSE(main_unit::KickBanPending);
  EXPECT_EQ(main_unit::BanNick, "");
  EXPECT_EQ(main_unit::ManualKey, "k");
  EXPECT_FALSE(f->TimerKick->Enabled());

  // A ban of another nick still waiting for its WHOIS reply is not this dialog's: Kick (why)
  // on dave kicks at once, and a cancel leaves that ban alone.
  main_unit::KickBanPending = true;
  main_unit::BanNick = "carl";
  main_unit::BanChannel = "#c";
  main_unit::KickNick = "dave";
  Open("kick", "");
  kickmsg->btn_cancel->click();
  EXPECT_TRUE(main_unit::KickBanPending);
  Open("kick", "bye");
  kickmsg->btn_ok->click();
  EXPECT_EQ(Wire, Lines{"KICK #c dave :bye\r\n"});
  EXPECT_EQ(main_unit::BanNick, "carl");
}

TEST_F(KickMsgTest, KeyModesActOnTheActiveConversation) {
  uCommon::OpenChannelWindow("#Fish");
  uCommon::OpenPMWindow("ann", "", "");
  Activate("#Fish");
  Open("EncryptionKey", "sesame");
  kickmsg->btn_ok->click();
  EXPECT_EQ(main_unit::ChatWindows[0]->Key, "sesame");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#Fish")).back(), "* Encryption key has now been set");

  Open("EncryptionKey", "");
  kickmsg->btn_ok->click();
  EXPECT_EQ(main_unit::ChatWindows[0]->Key, "");
  EXPECT_EQ(Unstamped(S.ChannelMemo("#Fish")).back(), "* Encryption key was empty, decrypting will not work now!");

  // A private tab gets the line in its own memo.
  Activate("ann");
  Open("manualencryptionkey", "k3y");
  kickmsg->btn_ok->click();
  EXPECT_EQ(main_unit::ManualKey, "k3y");
  EXPECT_EQ(Unstamped(S.PMMemo("ann")).back(), "* Encryption key has now been set");

  // On the Status tab: no key stored, no line anywhere; the manual key is still taken.
  Activate("Status");
  const auto statusBefore = Unstamped(f->MemoStatus);
  Open("EncryptionKey", "x");
  kickmsg->btn_ok->click();
  Open("manualencryptionkey", "other");
  kickmsg->btn_ok->click();
  EXPECT_EQ(main_unit::ChatWindows[0]->Key, "");
  EXPECT_EQ(main_unit::ChatWindows[1]->Key, "");
  EXPECT_EQ(main_unit::ManualKey, "other");
  EXPECT_EQ(Unstamped(f->MemoStatus), statusBefore);
  EXPECT_TRUE(Wire.size() <= 1);  // only the ban-list request of the channel
}

TEST_F(KickMsgTest, ManualDecryptionDropsThePrefixOnlyWithAKey) {
  uCommon::OpenChannelWindow("#c");
  Activate("#c");
  const std::string cipher = ircblowfish::FishEncrypt("hello there", "k3y");
  main_unit::ManualKey = "k3y";
  struct Case {
    std::string typed, shown;
  } cases[] = {
      {"+OK " + cipher, "* Decrypted: hello there"},
      {cipher, "* Decrypted: hello there"},
      {"", "* No message was enterd...."},
      {"+OK", "* No message was enterd...."},
  };
  for (const auto& c : cases) {
    Open("manualdecryption", c.typed);
    kickmsg->btn_ok->click();
    EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), c.shown) << c.typed;
  }
  // Without a key the text is handed over whole and comes back as it was.
  main_unit::ManualKey.clear();
  Open("manualdecryption", "+OK abc");
  kickmsg->btn_ok->click();
  EXPECT_EQ(Unstamped(S.ChannelMemo("#c")).back(), "* Decrypted: +OK abc");
}

TEST_F(KickMsgTest, AwayReasonAsksForTheMarkedNickEvenWhenAlreadyAway) {
  std::ofstream("settings.qcf") << "[awayfunctie]\nawayteken=|\n";
  Lines calls;
  msgdialog::GoAway = [&](const std::string& r) { calls.push_back(r); };
  Open("awayreason", "lunch");
  kickmsg->btn_ok->click();
  // The nick is the server's to change.
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "me");
  // The server welcomed "me" and confirms the away nick.
  f->irc->HandleReceivedLine(":srv 001 me :Welcome");
  f->irc->HandleReceivedLine(":me!u@h NICK :me|Away");
  Open("awayreason", "");
  kickmsg->btn_ok->click();
  EXPECT_EQ(calls, (Lines{"lunch", ""}));
  EXPECT_EQ(Wire, (Lines{"Nick :me|Away\r\n", "Nick :me|Away|Away\r\n"}));
  EXPECT_EQ(f->irc->IrcOptions.MyNick, "me|Away");

  // An unknown mode only empties and hides the dialog.
  Wire.clear();
  Open("Kick", "x");
  kickmsg->btn_ok->click();
  EXPECT_TRUE(Wire.empty());
  EXPECT_FALSE(kickmsg->isVisible());
}

}  // namespace
