// The log viewer and the search of the chat-messages window used with the keyboard, as a
// screen-reader user does: keys pressed on the X server's keyboard (scripts/atspi-keys) load
// the month's log above a channel's text and search it, with the lines said in a channel on
// the program's ngircd.
#include <QApplication>
#include <QDir>
#include <fstream>

#include "client/chatmsgs.h"
#include "client_a11y/atspi_support.h"
#include "support/client/ClientHarness.h"

namespace {

using namespace clienttest;

class LogSearchTest : public a11ytest::ScreenReaderTest {};

// "Load log file" puts what was said before the tab opened above its text, and the tab's own
// lines, which the log holds as well, are not put there again: a search of the channel lists
// each line that holds the word once. Enter in the search field searches, as the Search button
// does.
TEST_F(LogSearchTest, EnterSearchesAndEachHitIsListedOnceAfterTheLogIsLoaded) {
  ClientSession S;
  const std::string chan = "#" + Unique("logged");
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(S.LogsDir())));
  const std::string earlier = "[09:00] *J* Now talking in " + chan + "\r\n[09:01] <old> the needle of the morning\r\n" +
                              "[09:02] <old> nothing here\r\n";
  std::ofstream(S.LogFile(chan), std::ios::binary) << earlier;
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_NE(f, nullptr);
  RawPeer peer(Unique("talker"));
  ASSERT_TRUE(JoinedWithPeer(S, Unique("seeker"), chan, peer));
  TMemo* memo = S.ChannelMemo(chan);
  ASSERT_NE(memo, nullptr);
  peer.Send("PRIVMSG " + chan + " :a needle now");
  peer.Send("PRIVMSG " + chan + " :and nothing");
  ASSERT_TRUE(WaitUntil([&] { return memo->Lines.Last().find("and nothing") != std::string::npos; }));
  ASSERT_TRUE(WaitUntil([&] { return f->isActiveWindow() && QApplication::focusWidget() == f->ed_Sendmsg; }));
  a11ytest::TKeyboard keys;
  ASSERT_TRUE(keys.Ready());

  const std::vector<std::string> before = MemoLines(memo);
  S.Boxes().Answer(dialogs::mrOk);
  keys.Press("alt+l");
  EXPECT_EQ(S.Boxes().Texts(), std::vector<std::string>{"Add log for: " + chan + "?"});
  std::vector<std::string> want{"[09:01] <old> the needle of the morning", "[09:02] <old> nothing here",
                                "###### LOG ENTRY END ######"};
  want.insert(want.end(), before.begin(), before.end());
  EXPECT_EQ(MemoLines(memo), want) << "the log before the tab's own lines, then the tab's text";

  keys.Press("alt+m");
  chatmsgs::Tfrm_Chatmsgs* msgs = chatmsgs::frm_Chatmsgs;
  ASSERT_TRUE(WaitUntil([msgs] { return msgs->isActiveWindow(); }));
  msgs->PageControl1->SetActivePage(msgs->TabSearch);
  msgs->ed_searchfield->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitUntil([msgs] { return msgs->ed_searchfield->hasFocus(); }));
  for (const char c : std::string("needle")) keys.Press(std::string(1, c));
  ASSERT_EQ(msgs->ed_searchfield->Text(), "needle");
  keys.Press("Return");
  EXPECT_EQ(MemoLines(msgs->memo_SearchResults),
            (std::vector<std::string>{"[09:01] <old> the needle of the morning",
                                      "[14:07] <" + peer.Nick() + "> a needle now"}));
  EXPECT_EQ(msgs->ed_searchfield->Text(), "needle");
}

}  // namespace
