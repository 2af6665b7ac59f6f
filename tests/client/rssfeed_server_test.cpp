// The feed reader inside the real client, end to end: feeds served over HTTP on loopback,
// announcements reaching a raw peer in a channel on ngircd.
#include <unistd.h>

#include <QString>
#include <chrono>
#include <fstream>

#include "platform/inifile.h"
#include "rss/rssfeed.h"
#include "support/FeedServer.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::WaitUntil;
using rssfeed::frm_rssfeed;
using Lines = std::vector<std::string>;

std::string Item(const std::string& title, const std::string& link) {
  return "<item><title>" + title + "</title><link>" + link + "</link></item>\n";
}
std::string Feed(const Lines& items) {
  std::string s = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>x</title>\n";
  for (const auto& i : items) s += i;
  return s + "</channel></rss>\n";
}

class FeedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(clienttest::ServerPort(), 0) << "ngircd did not start";
    ASSERT_TRUE(Http.Start()) << "the feed server did not start";
    f = S.Start();
    ASSERT_NE(frm_rssfeed, nullptr);
    Me = Unique("feeder");
    Chan = Unique("#t");
  }
  bool ConnectAndMeet() { return S.Connect(Me) && S.JoinChannel(Chan) && Peer.Connect() && Peer.Join(Chan); }
  void Advert(bool on) { inifile::TIniFile("./settings.qcf").WriteBool("settings", "rssadvert", on); }
  void UseFeed(const std::string& path) {
    rssfeed::LinkEdits[0]->SetText(Http.Url(path));
    rssfeed::TitleEdits[0]->SetText("News");
    rssfeed::CheckCombos[0]->SetItemIndex(1);  // "Title"
    frm_rssfeed->PageControl1->Pages(0)->SetCaption("News");
  }
  // Connected and in the channel with the peer, announcing there, with the feed started and its
  // one item "Old" seen.
  bool AnnouncingAfterOld() {
    UseFeed("/news.xml");
    if (!ConnectAndMeet()) return false;
    Advert(true);
    Http.Put("news.xml", Feed({Item("Old", "http://e.org/old")}));
    frm_rssfeed->PageControl1->SetActivePageIndex(0);
    frm_rssfeed->tbtn_startactiveClick();
    return Idle();
  }
  bool Idle(int ms = 10000) {
    return WaitUntil([] { return frm_rssfeed->DownloadsRunning() == 0; }, ms);
  }
  // The PRIVMSG lines the peer received in Chan, as "<text>".
  Lines ChannelTexts() const {
    Lines r;
    const std::string mark = " PRIVMSG " + Chan + " :";
    for (const auto& l : Peer.Lines())
      if (auto p = l.find(mark); p != std::string::npos) r.push_back(l.substr(p + mark.size()));
    return r;
  }

  testsupport::FeedServer Http;
  clienttest::ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
  std::string Me, Chan;
  RawPeer Peer{Unique("reader")};
};

TEST_F(FeedServerTest, NewItemsReachTheChannelOldestFirstOrStayLocal) {
  UseFeed("/news.xml");
  Http.Put("news.xml", Feed({Item("Old", "http://e.org/old")}));
  // Not connected: listed, never announced.
  frm_rssfeed->PageControl1->SetActivePageIndex(0);
  frm_rssfeed->tbtn_startactiveClick();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(rssfeed::FeedViews[0]->Count(), 1);

  ASSERT_TRUE(ConnectAndMeet()) << clienttest::ServerLog();
  Advert(true);
  frm_rssfeed->TimerRSSTimer();
  ASSERT_TRUE(Idle());
  Http.Put("news.xml",
           Feed({Item("Second", "http://e.org/2"), Item("First", "http://e.org/1"), Item("Old", "http://e.org/old")}));
  frm_rssfeed->TimerRSSTimer();
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(WaitUntil([&] { return ChannelTexts().size() >= 2; })) << "nothing announced";
  const std::string prefix = ":" + Me + "!";
  EXPECT_EQ(Peer.Find(" PRIVMSG " + Chan).rfind(prefix, 0), 0u);
  EXPECT_EQ(ChannelTexts(), (Lines{"\x02News\x02: First - http://e.org/1", "\x02News\x02: Second - http://e.org/2"}));
  TMemo* memo = S.ChannelMemo(Chan);
  ASSERT_NE(memo, nullptr);
  const Lines shown = clienttest::Unstamped(memo);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "<" + Me + "> \x02News\x02: Second - http://e.org/2"), shown.end());
  EXPECT_NE(S.ReadLog(Chan).find("\x02News\x02: First - http://e.org/1"), std::string::npos);

  // "rssadvert" off: a local line without a time stamp, nothing on the wire.
  Advert(false);
  Http.Put("news.xml", Feed({Item("Third", "http://e.org/3"), Item("Second", "http://e.org/2")}));
  frm_rssfeed->TimerRSSTimer();
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(WaitUntil([&] { return memo->Lines.Last() == "*RSS* - \x02News\x02: Third - http://e.org/3"; }));
  uCommon::SayToChannel(main_unit::CurrentWindowIndex = f->GetWindowIndex(Chan, "Channel"), Chan, Me, "marker");
  ASSERT_TRUE(Peer.WaitFor(" :marker"));
  EXPECT_EQ(ChannelTexts().size(), 3u);
}

TEST_F(FeedServerTest, ATitleWithLineBreaksArrivesAsOneMessageAndTheClientStays) {
  ASSERT_TRUE(AnnouncingAfterOld()) << clienttest::ServerLog();
  Http.Put("news.xml", Feed({Item("a&#13;&#10;QUIT :x", "http://e.org/q"), Item("Old", "http://e.org/old")}));
  frm_rssfeed->TimerRSSTimer();
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(WaitUntil([&] { return !ChannelTexts().empty(); }));
  EXPECT_EQ(ChannelTexts(), Lines{"\x02News\x02: a QUIT :x - http://e.org/q"});
  EXPECT_TRUE(f->irc->IsConnected());
  Peer.Send("PRIVMSG " + Chan + " :still there?");
  EXPECT_TRUE(WaitUntil([&] { return S.ChannelMemo(Chan)->Lines.Last().find("still there?") != std::string::npos; }));
  // No line of the client's carries another command than PRIVMSG and JOIN.
  for (const auto& l : Peer.Lines()) {
    if (l.rfind(":" + Me + "!", 0) != 0) continue;
    const std::string command = l.substr(l.find(' ') + 1, l.find(' ', l.find(' ') + 1) - l.find(' ') - 1);
    EXPECT_TRUE(command == "PRIVMSG" || command == "JOIN") << l;
  }
}

TEST_F(FeedServerTest, AStallingFeedNeverCostsThePingOrTheChat) {
  UseFeed("/stall");
  ASSERT_TRUE(ConnectAndMeet()) << clienttest::ServerLog();
  // Longer than the server's ping interval and its ping timeout together.
  frm_rssfeed->FetchOptions.TotalTimeoutMs = 12000;
  frm_rssfeed->PageControl1->SetActivePageIndex(0);
  frm_rssfeed->tbtn_startactiveClick();
  ASSERT_EQ(frm_rssfeed->DownloadsRunning(), 1);
  Peer.Send("PRIVMSG " + Chan + " :during the download");
  EXPECT_TRUE(
      WaitUntil([&] { return S.ChannelMemo(Chan)->Lines.Last().find("during the download") != std::string::npos; }));
  EXPECT_EQ(frm_rssfeed->DownloadsRunning(), 1);
  ASSERT_TRUE(Idle(20000));
  EXPECT_TRUE(f->irc->IsConnected());
  ASSERT_EQ(S.Boxes().Texts().size(), 1u);
  EXPECT_NE(S.Boxes().Texts()[0].find("Unable to connect to RSS feed, make sure you are connected! "),
            std::string::npos);
  Peer.Send("PRIVMSG " + Chan + " :after the download");
  EXPECT_TRUE(
      WaitUntil([&] { return S.ChannelMemo(Chan)->Lines.Last().find("after the download") != std::string::npos; }));
}

TEST_F(FeedServerTest, HugeTitlesAreAnnouncedInOneLineEachBehindWhatTheUserTypes) {
  ASSERT_TRUE(AnnouncingAfterOld()) << clienttest::ServerLog();
  // Five new items, each with a title of 200,000 bytes: two-byte characters between two
  // single bytes, so a cut at an even byte would split a character.
  const std::string e = "\xc3\xa9";
  Lines items, titles;
  for (int k = 5; k >= 1; --k) {
    std::string title = std::to_string(k);
    while (title.size() < 199999) title += e;
    title += "z";
    titles.insert(titles.begin(), title);
    items.push_back(Item(title, "http://e.org/" + std::to_string(k)));
  }
  items.push_back(Item("Old", "http://e.org/old"));
  Http.Put("news.xml", Feed(items));
  f->irc->PacingOptions.Enabled = true;
  frm_rssfeed->TimerRSSTimer();
  ASSERT_TRUE(Idle(30000));
  // Typed while the announcements wait: it goes first.
  const auto enter = std::chrono::steady_clock::now();
  clienttest::Type(f, "typed meanwhile");
  ASSERT_TRUE(Peer.WaitFor(" :typed meanwhile", 0, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - enter, std::chrono::milliseconds(3000));
  f->irc->PacingOptions.IntervalMs = 50;  // the rest need not take their two seconds each here
  // Each item is one line, cut between characters; the feed's tab keeps the whole title.
  ASSERT_TRUE(WaitUntil([&] { return ChannelTexts().size() >= 6; }, 15000));
  testsupport::PumpFor(100);
  Lines announced;
  for (const auto& t : ChannelTexts())
    if (t != "typed meanwhile") announced.push_back(t);
  ASSERT_EQ(announced.size(), 5u);
  for (int k = 1; k <= 5; ++k) {
    const std::string& a = announced[static_cast<std::size_t>(k - 1)];
    const std::string head = "\x02News\x02: " + std::to_string(k), tail = "... - http://e.org/" + std::to_string(k);
    ASSERT_GT(a.size(), head.size() + tail.size()) << k;
    EXPECT_EQ(a.substr(0, head.size()), head) << k;
    EXPECT_EQ(a.substr(a.size() - tail.size()), tail) << k;
    EXPECT_EQ(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())).toUtf8().toStdString(), a) << k;
    EXPECT_EQ(rssfeed::FeedViews[0]->Cell(5 - k, 0), titles[static_cast<std::size_t>(k - 1)]);
  }
  EXPECT_EQ(f->irc->WaitingLines(), 0);
}

TEST_F(FeedServerTest, TheToolbarShowsTheFeedWindow) {
  EXPECT_FALSE(frm_rssfeed->isVisible());
  f->tbtn_rssfeeds->click();
  EXPECT_TRUE(frm_rssfeed->isVisible());
  EXPECT_EQ(frm_rssfeed->windowTitle().toStdString(), "RSS Feed");
}

// The feeds that Connect starts announce what they find new once the server has welcomed the
// connection: an item that is new at a reconnect reaches the channel after the welcome, and no
// tab says that words the user never typed were not sent.
TEST(FeedsAtConnect, AnItemNewAtAReconnectIsAnnouncedAfterTheWelcome) {
  testsupport::FeedServer Http;
  ASSERT_TRUE(Http.Start()) << "the feed server did not start";
  clienttest::ClientSession S;
  Http.Put("news.xml", Feed({Item("Old", "http://e.org/old")}));
  std::ofstream("rssfeed.ini") << "[links]\n0=" << Http.Url("/news.xml") << "\n[titles]\n0=News\n[checks]\n0=Title\n";
  auto settings = [](int Port) {
    std::ofstream("settings.qcf") << "[settings]\nnickname=me\nservername=127.0.0.1\nserverport=" << Port
                                  << "\nrssopenconnect=1\nrssadvert=1\n";
  };
  main_unit::Tfrm_main* f = S.Start();
  ASSERT_EQ(rssfeed::FeedCount, 1);
  {
    // The first connection: the feed starts, its newest item is the one seen.
    clienttest::ScriptServer first;
    settings(first.Port());
    f->tbtn_connect->click();
    ASSERT_TRUE(first.Accept() && first.Register("me"));
    ASSERT_TRUE(WaitUntil([&] { return !f->TimerConnect->Enabled(); }));
    clienttest::Type(f, "/join #t");
    first.Send(":me!u@127.0.0.1 JOIN :#t");
    ASSERT_TRUE(WaitUntil([] { return rssfeed::LastSeen.size() == 1 && rssfeed::LastSeen[0] == "Old"; }, 10000));
  }
  ASSERT_TRUE(WaitUntil([&] { return !f->irc->IsConnected(); }));

  Http.Put("news.xml", Feed({Item("New", "http://e.org/new"), Item("Old", "http://e.org/old")}));
  clienttest::ScriptServer again;
  settings(again.Port());
  f->tbtn_connect->click();
  ASSERT_TRUE(again.Accept());
  // The server takes its time to welcome: time enough for a download at the press of Connect.
  WaitUntil([] { return rssfeed::FeedViews[0]->Count() == 2; }, 3000);
  ASSERT_TRUE(again.Register("me"));
  EXPECT_TRUE(again.WaitFor("PRIVMSG #t :\x02News\x02: New - http://e.org/new", 0, 10000));
  EXPECT_EQ(rssfeed::LastSeen[0], "New");
  for (const auto& l : clienttest::Unstamped(S.ChannelMemo("#t")))
    EXPECT_EQ(l.find("nothing was sent"), std::string::npos) << l;
  EXPECT_EQ(clienttest::Unstamped(S.ChannelMemo("#t")).back(), "<me> \x02News\x02: New - http://e.org/new");
}

}  // namespace
