// The feed window offscreen: the feed list file, the feed tabs, polling a real HTTP server on
// loopback, and what reaches the conversation through a recording sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <utility>

#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "rss/feedtabs.h"
#include "rss/rssfeed.h"
#include "support/FeedServer.h"
#include "support/gui/gui_fixture.h"

namespace {

using rssfeed::ActiveFeeds;
using rssfeed::FeedViews;
using rssfeed::LastSeen;
using rssfeed::Tfrm_rssfeed;
using testsupport::FeedServer;
using Lines = std::vector<std::string>;

// The conversation side as the feed reader sees it, recorded.
class RecordingSink : public rssfeed::TFeedSink {
 public:
  // Switching Connected to false makes the window treat the client as offline.
  bool Connected = true;
  int32_t Channel = 3;  // window index of the active tab, -1: not a channel
  std::string Caption = "#t";
  std::size_t Room = 400;  // bytes of text in one message to the channel
  // Said holds texts sent to the channel, Local holds lines shown in the channel window, and
  // Status holds lines for the status tab.
  Lines Said, Local, Status;
  // What becomes of an announcement: it goes out at once, it is refused at once, or it waits
  // in Waiting until the test says.
  enum class TFate { Sent, Refused, Waits } Fate = TFate::Sent;
  // Completion callbacks held under TFate::Waits; the test calls each with true for sent or false
  // for dropped.
  std::vector<std::function<void(bool)>> Waiting;

  bool IsConnected() override { return Connected; }
  int32_t ActiveChannel(std::string& c) override {
    // Only a channel has a caption, so a negative Channel gives empty text.
    c = Channel >= 0 ? Caption : "";
    return Channel;
  }
  void AnnounceToChannel(int32_t Index, const std::string& Target, const std::string& Text,
                         std::function<void(bool)> Then) override {
    // Every announcement must go to the active channel's index and caption.
    EXPECT_EQ(Index, Channel);
    EXPECT_EQ(Target, Caption);
    Said.push_back(Text);
    // For Sent and Refused, Then runs before AnnounceToChannel returns, with true only for Sent.
    if (Fate == TFate::Waits) Waiting.push_back(std::move(Then));
    else Then(Fate == TFate::Sent);
  }
  std::size_t TextRoom(const std::string& Target) override {
    EXPECT_EQ(Target, Caption);
    return Room;
  }
  void AddChannelLine(int32_t Index, const std::string& Line) override {
    EXPECT_EQ(Index, Channel);
    Local.push_back(Line);
  }
  void AddStatusLine(const std::string& Line) override { Status.push_back(Line); }
};

// The guid element is left out when guid is empty, so the row's link column falls back to the
// link.
std::string Item(const std::string& title, const std::string& link, const std::string& guid = {}) {
  return "<item><title>" + title + "</title><link>" + link + "</link>" +
         (guid.empty() ? "" : "<guid>" + guid + "</guid>") + "</item>\n";
}

std::string Feed(const std::vector<std::string>& items) {
  // The feed declares no encoding.
  std::string s = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>x</title>\n";
  for (const auto& i : items) s += i;
  return s + "</channel></rss>\n";
}

class FeedWindowTest : public guitest::TempCwdTest {
 protected:
  void SetUp() override {
    TempCwdTest::SetUp();
    // Stops if the working-folder setup failed, before any global state is changed.
    if (HasFatalFailure()) return;
    rssfeed::SetFeedSink(&Sink);
    SavedOpener = Tfrm_rssfeed::UrlOpener;
    // The static UrlOpener is replaced, so links are recorded instead of opened; TearDown restores
    // the saved opener.
    Tfrm_rssfeed::UrlOpener = [this](const QUrl& u) {
      Opened.push_back(u.toString().toStdString());
      return true;
    };
  }
  void TearDown() override {
    delete f;
    rssfeed::SetFeedSink(nullptr);
    Tfrm_rssfeed::UrlOpener = SavedOpener;
    TempCwdTest::TearDown();
  }
  // Makes the window (reading rssfeed.ini from the working folder).
  Tfrm_rssfeed* Open() {
    // Flushes the ini cache so the new window reads rssfeed.ini as PutFile or the previous window
    // left it.
    inifile::FlushIniCache();
    f = new Tfrm_rssfeed();
    // A 4 second download limit keeps a failing fetch within the 8 seconds that Idle waits by
    // default.
    f->FetchOptions.TotalTimeoutMs = 4000;
    return f;
  }
  void Reopen() {
    delete f;
    f = nullptr;
    Open();
  }
  bool Idle(int ms = 8000) {
    // Waits until no download runs, then processes pending events once so results posted back to
    // the loop are applied before the test checks them. The comma operator makes that pass run
    // only when the wait succeeded.
    return testsupport::WaitUntil([&] { return f->DownloadsRunning() == 0; }, ms) &&
           (QCoreApplication::processEvents(), true);
  }
  // One tick of the poll timer, waited out.
  bool Poll() {
    // Calls the timer handler directly, as one tick would, then waits for the downloads it
    // started.
    f->TimerRSSTimer();
    return Idle();
  }
  // Fills in feed k of the window.
  void SetFeed(int k, const std::string& url, const std::string& title, const std::string& check = "Title") {
    // LinkEdits, TitleEdits and CheckCombos are indexed by feed, in tab order.
    rssfeed::LinkEdits[static_cast<std::size_t>(k)]->SetText(url);
    rssfeed::TitleEdits[static_cast<std::size_t>(k)]->SetText(title);
    auto* c = rssfeed::CheckCombos[static_cast<std::size_t>(k)];
    // Selects the check mode by its text, Title or Link.
    c->SetItemIndex(c->findText(QString::fromStdString(check)));
    f->PageControl1->Pages(k)->SetCaption(title);
  }
  void StartFeed(int k) {
    f->PageControl1->SetActivePageIndex(k);
    // The start button acts on the active tab, so the tab is selected first.
    f->tbtn_startactiveClick();
  }
  Lines Column(int k, int col) const {
    Lines r;
    const TListView* v = FeedViews[static_cast<std::size_t>(k)];
    // Column 0 is the title; column 1 is the link, or the guid when the item has one.
    for (int i = 0; i < v->Count(); ++i) r.push_back(v->Cell(i, col));
    return r;
  }
  // With rssadvert on, new items are sent to the channel; with it off, they are shown only
  // locally, prefixed with *RSS*.
  void Advert(bool on) { PutFile("settings.qcf", std::string("[settings]\nrssadvert=") + (on ? "1" : "0") + "\n"); }

  RecordingSink Sink;
  // Boxes records the text of each message box the window shows, read back through Texts.
  dialogs::TScriptedDialogs Boxes;
  std::function<bool(const QUrl&)> SavedOpener;
  Lines Opened;
  Tfrm_rssfeed* f = nullptr;
};

// ---------------------------------------------------------------- feed list and tabs

TEST_F(FeedWindowTest, TheListLoadsUntilTheFirstMissingKey) {
  // Key 1 is missing, so loading stops after key 0 and feed 2 is never read.
  PutFile(
      "rssfeed.ini",
      "[links]\n0=http://a.test/feed\n2=http://c.test/feed\n[titles]\n0=Alpha\n2=Gamma\n[checks]\n0=Title\n2=Link\n");
  Open();
  ASSERT_EQ(rssfeed::FeedCount, 1);
  EXPECT_EQ(rssfeed::LinkEdits[0]->Text(), "http://a.test/feed");
  EXPECT_EQ(rssfeed::TitleEdits[0]->Text(), "Alpha");
  EXPECT_EQ(rssfeed::CheckCombos[0]->Text(), "Title");
  EXPECT_EQ(f->PageControl1->Pages(0)->Caption(), "Alpha");
  // LastSeen holds one entry per feed, empty until the feed's first download.
  EXPECT_EQ(LastSeen, Lines{""});

  // No file: one empty feed tab, which can be started like any other.
  ::unlink("rssfeed.ini");
  Reopen();
  ASSERT_EQ(rssfeed::FeedCount, 1);
  EXPECT_EQ(LastSeen.size(), 1u);
  EXPECT_EQ(rssfeed::LinkEdits[0]->Text(), "");
  StartFeed(0);
  EXPECT_TRUE(Idle());
  // Starting a feed with an empty link shows one box, and no download remains running afterwards.
  EXPECT_EQ(Boxes.Texts().size(), 1u);
}

TEST_F(FeedWindowTest, FeedTabsCarryTheirNamedControlsAndStayInStep) {
  Open();  // one empty tab
  f->tbtn_addfeedClick();
  f->tbtn_addfeedClick();
  ASSERT_EQ(rssfeed::FeedCount, 3);
  // Each added tab becomes the active one, so the third tab, index 2, is active.
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), 2);
  for (int k = 0; k < 3; ++k) {
    const std::string n = std::to_string(k + 1);
    const QWidget* page = f->PageControl1->Pages(k);
    // Every new tab gets the default caption, and each control's object name ends with the feed
    // count at the time it was made, starting at 1.
    EXPECT_EQ(f->PageControl1->Pages(k)->Caption(), "RSS Feed");
    EXPECT_EQ(rssfeed::LinkEdits[static_cast<std::size_t>(k)]->objectName().toStdString(), "LinkEdit" + n);
    EXPECT_EQ(rssfeed::TitleEdits[static_cast<std::size_t>(k)]->objectName().toStdString(), "TitleEdit" + n);
    EXPECT_EQ(rssfeed::CheckCombos[static_cast<std::size_t>(k)]->objectName().toStdString(), "RSSCombo" + n);
    EXPECT_EQ(FeedViews[static_cast<std::size_t>(k)]->objectName().toStdString(), "RSSLinksView" + n);
    EXPECT_EQ(rssfeed::LinkEdits[static_cast<std::size_t>(k)]->parentWidget(), page);
    EXPECT_EQ(FeedViews[static_cast<std::size_t>(k)]->parentWidget(), page);
  }
  auto* combo = rssfeed::CheckCombos[0];
  // The check combo starts on Link and offers Link, then Title; the list view's columns are Title,
  // then Link.
  EXPECT_EQ(combo->Text(), "Link");
  ASSERT_EQ(combo->Count(), 2);
  EXPECT_EQ(combo->itemText(1).toStdString(), "Title");
  EXPECT_EQ(FeedViews[0]->ColumnCaption(0), "Title");
  EXPECT_EQ(FeedViews[0]->ColumnCaption(1), "Link");

  SetFeed(0, "http://a.test/", "A", "Link");
  SetFeed(1, "http://b.test/", "B", "Title");
  SetFeed(2, "http://c.test/", "C", "Title");
  TComboBox* lastCombo = rssfeed::CheckCombos[2];
  f->PageControl1->SetActivePageIndex(1);
  // Deleting the middle tab moves the last tab's controls down to index 1 as the same objects, and
  // index 1 stays active.
  f->tbtn_deletefeedClick();
  ASSERT_EQ(rssfeed::FeedCount, 2);
  EXPECT_EQ(f->PageControl1->PageCount(), 2);
  EXPECT_EQ(rssfeed::LinkEdits.size(), 2u);
  EXPECT_EQ(rssfeed::LinkEdits[1]->Text(), "http://c.test/");
  EXPECT_EQ(rssfeed::TitleEdits[1]->Text(), "C");
  EXPECT_EQ(rssfeed::CheckCombos[1], lastCombo);
  EXPECT_EQ(FeedViews[1]->parentWidget(), f->PageControl1->Pages(1));
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), 1);
  // LastSeen shrinks with the tabs, so it stays one entry per feed.
  EXPECT_EQ(LastSeen.size(), 2u);

  // Names follow the count, so they repeat across tabs after a delete.
  f->tbtn_addfeedClick();
  EXPECT_EQ(rssfeed::LinkEdits[2]->objectName().toStdString(), "LinkEdit3");
  EXPECT_EQ(rssfeed::LinkEdits[1]->objectName().toStdString(), "LinkEdit3");

  // Deleting the last tab shows the one before it; with no tab left, delete and save do nothing.
  f->tbtn_deletefeedClick();
  EXPECT_EQ(f->PageControl1->ActivePageIndex(), 1);
  f->tbtn_deletefeedClick();
  f->tbtn_deletefeedClick();
  EXPECT_EQ(rssfeed::FeedCount, 0);
  EXPECT_TRUE(LastSeen.empty());
  f->tbtn_deletefeedClick();
  f->tbtn_savefeedsClick();
  f->tbtn_startactiveClick();
  // With no feeds left, delete, save and start show no box and write no file.
  EXPECT_TRUE(Boxes.Texts().empty());
  EXPECT_FALSE(QFile::exists("rssfeed.ini"));
}

TEST_F(FeedWindowTest, SavingChecksEveryFeedAndWritesContiguousKeys) {
  Open();
  f->tbtn_addfeedClick();
  f->tbtn_addfeedClick();
  SetFeed(0, "http://a.test/", "A");
  SetFeed(1, "", "B");
  SetFeed(2, "http://c.test/", "C", "Link");
  // Feed 1 has no link, so saving shows one box and writes nothing, not even the two complete
  // feeds.
  f->tbtn_savefeedsClick();
  EXPECT_EQ(Boxes.Texts(), Lines{"Make sure you have filled in both a link AND a title!"});
  EXPECT_FALSE(QFile::exists("rssfeed.ini"));

  SetFeed(1, "http://b.test/", "B");
  // Saving sets each tab's caption back from its title edit, so the default caption set here
  // becomes B again.
  f->PageControl1->Pages(1)->SetCaption("RSS Feed");
  f->tbtn_savefeedsClick();
  EXPECT_EQ(Boxes.Texts().size(), 1u);
  EXPECT_EQ(f->PageControl1->Pages(1)->Caption(), "B");
  inifile::FlushIniCache();
  inifile::TIniFile ini("./rssfeed.ini");
  // Keys are written as 0, 1 and 2 with no gap, so loading, which stops at the first missing key,
  // reads all three feeds.
  EXPECT_EQ(ini.ReadSection("links"), (Lines{"0", "1", "2"}));
  EXPECT_EQ(ini.ReadString("links", "2", ""), "http://c.test/");
  EXPECT_EQ(ini.ReadString("titles", "1", ""), "B");
  EXPECT_EQ(ini.ReadString("checks", "2", ""), "Link");
}

TEST_F(FeedWindowTest, DeletingAFeedKeepsTheStartedFeedsAndTheSavedListRight) {
  FeedServer http;
  ASSERT_TRUE(http.Start());
  for (const char* n : {"a", "b", "c"})
    http.Put(std::string(n) + ".xml", Feed({Item(std::string("top ") + n, "http://e.org/")}));
  Open();
  f->tbtn_addfeedClick();
  f->tbtn_addfeedClick();
  SetFeed(0, http.Url("/a.xml"), "A");
  SetFeed(1, http.Url("/b.xml"), "B");
  SetFeed(2, http.Url("/c.xml"), "C");
  // Feeds started in reverse order are listed in ActiveFeeds as 2, 1, 0, while LastSeen stays in
  // tab order.
  StartFeed(2);
  StartFeed(1);
  StartFeed(0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ActiveFeeds.Items(), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(LastSeen, (Lines{"top a", "top b", "top c"}));

  f->PageControl1->SetActivePageIndex(1);
  // Deleting tab 1 drops its entry and renumbers the later feed, so active feeds 2, 1, 0 become 1,
  // 0 and LastSeen loses its middle entry.
  f->tbtn_deletefeedClick();
  EXPECT_EQ(ActiveFeeds.Items(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(LastSeen, (Lines{"top a", "top c"}));
  f->tbtn_savefeedsClick();

  // The next tick fetches exactly the two feeds that are left.
  ASSERT_TRUE(Poll());
  // Each remaining URL was fetched once at start and once on this tick; b.xml only at start.
  EXPECT_EQ(http.Count("/a.xml"), 2);
  EXPECT_EQ(http.Count("/b.xml"), 1);
  EXPECT_EQ(http.Count("/c.xml"), 2);
  // Tab 1 shows c.xml's item, so the renumbered feed's result went into the right list.
  EXPECT_EQ(Column(1, 0), Lines{"top c"});

  Reopen();
  ASSERT_EQ(rssfeed::FeedCount, 2);
  EXPECT_EQ(rssfeed::LinkEdits[0]->Text(), http.Url("/a.xml"));
  EXPECT_EQ(rssfeed::LinkEdits[1]->Text(), http.Url("/c.xml"));
  EXPECT_EQ(rssfeed::TitleEdits[1]->Text(), "C");
  // Reopening loads the two saved feeds but starts none of them.
  EXPECT_TRUE(ActiveFeeds.Empty());
}

// ---------------------------------------------------------------- polling and announcing

class FeedPollTest : public FeedWindowTest {
 protected:
  void SetUp() override {
    FeedWindowTest::SetUp();
    ASSERT_TRUE(Http.Start());
    Open();
    // Every polling test starts from one feed, News, pointing at news.xml on this fixture's own
    // server.
    SetFeed(0, Http.Url("/news.xml"), "News");
  }
  FeedServer Http;
};

TEST_F(FeedPollTest, NewItemsInTitleModeAreAnnouncedOldestFirst) {
  Advert(true);
  Http.Put("news.xml", Feed({Item("Old two", "http://e.org/o2"), Item("Old one", "http://e.org/o1")}));
  StartFeed(0);
  // The first download lists the items and records the top title as seen, but announces nothing.
  ASSERT_TRUE(Idle());
  EXPECT_TRUE(f->TimerRSS->Enabled());
  EXPECT_EQ(Column(0, 0), (Lines{"Old two", "Old one"}));
  EXPECT_EQ(LastSeen[0], "Old two");
  EXPECT_TRUE(Sink.Said.empty());

  Http.Put("news.xml", Feed({Item("New two", "http://e.org/n2"), Item("New one", "http://e.org/n1"),
                             Item("Old two", "http://e.org/o2"), Item("Old one", "http://e.org/o1")}));
  ASSERT_TRUE(Poll());
  // The two items above Old two are sent oldest first. Each reads as the caption between two 0x02
  // bytes, a colon, the title, a dash and the link.
  EXPECT_EQ(Sink.Said, (Lines{"\x02News\x02: New one - http://e.org/n1", "\x02News\x02: New two - http://e.org/n2"}));
  EXPECT_TRUE(Sink.Local.empty());
  // LastSeen moves to the newest title once both have gone out.
  EXPECT_EQ(LastSeen[0], "New two");

  // Shown only locally with rssadvert off; nothing new on the next tick.
  Advert(false);
  Http.Put("news.xml", Feed({Item("Third", "http://e.org/3"), Item("New two", "http://e.org/n2")}));
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said.size(), 2u);
  // The local line is the same text as a channel announcement, prefixed with *RSS* and a dash.
  EXPECT_EQ(Sink.Local, Lines{"*RSS* - \x02News\x02: Third - http://e.org/3"});
  ASSERT_TRUE(Poll());
  // Third is now seen, so a repeat tick adds nothing.
  EXPECT_EQ(Sink.Local.size(), 1u);

  // The active tab is no channel: the items are dropped but count as seen.
  Sink.Channel = -1;
  Http.Put("news.xml", Feed({Item("Fourth", "http://e.org/4"), Item("Third", "http://e.org/3")}));
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Local.size(), 1u);
  EXPECT_EQ(LastSeen[0], "Fourth");
}

// A feed in windows-1252 is listed and announced in UTF-8, as every text on the wire is.
TEST_F(FeedPollTest, AFeedInWindows1252IsListedAndAnnouncedInUtf8) {
  Advert(true);
  const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<rss><channel><title>x</title>\n";
  Http.Put("news.xml", head + Item("old", "http://e.org/o") + "</channel></rss>\n");
  StartFeed(0);
  ASSERT_TRUE(Idle());
  // clang-format off
  Http.Put("news.xml", head + Item("\x93" "Caf\xe9\x94", "http://e.org/\x80") + Item("old", "http://e.org/o") +
                           "</channel></rss>\n");
  ASSERT_TRUE(Poll());
  const std::string title = "\xe2\x80\x9c" "Caf\xc3\xa9\xe2\x80\x9d";
  // clang-format on
  EXPECT_EQ(Column(0, 0), (Lines{title, "old"}));
  // The listed title and the announced link are both converted to UTF-8.
  EXPECT_EQ(Sink.Said, Lines{"\x02News\x02: " + title + " - http://e.org/\xe2\x82\xac"});
}

TEST_F(FeedPollTest, WhileNotConnectedItemsAreListedButKeptForLater) {
  Advert(true);
  Http.Put("news.xml", Feed({Item("A", "http://e.org/a")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  Sink.Connected = false;
  Http.Put("news.xml", Feed({Item("B", "http://e.org/b"), Item("A", "http://e.org/a")}));
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Column(0, 0), (Lines{"B", "A"}));
  EXPECT_TRUE(Sink.Said.empty());
  // LastSeen stays at A while offline, so B is still new on the first tick after the connection
  // returns.
  EXPECT_EQ(LastSeen[0], "A");
  Sink.Connected = true;
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said, Lines{"\x02News\x02: B - http://e.org/b"});
}

// An item is seen once its announcement went out: one refused, or dropped while it waited, is
// announced again by the next download; one still waiting is not announced twice.
TEST_F(FeedPollTest, AnItemIsSeenOnlyOnceItsAnnouncementWentOut) {
  Advert(true);
  Http.Put("news.xml", Feed({Item("A", "http://e.org/a")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  Http.Put("news.xml", Feed({Item("C", "http://e.org/c"), Item("B", "http://e.org/b"), Item("A", "http://e.org/a")}));
  const Lines both{"\x02News\x02: B - http://e.org/b", "\x02News\x02: C - http://e.org/c"};
  Sink.Fate = RecordingSink::TFate::Refused;
  // Both announcements are refused, so LastSeen stays on A and the next download offers B and C
  // again.
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said, both);
  EXPECT_EQ(LastSeen[0], "A");

  Sink.Said.clear();
  Sink.Fate = RecordingSink::TFate::Waits;
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said, both);
  EXPECT_EQ(LastSeen[0], "A");
  // While both still wait, a further tick sends nothing, because items whose announcement is
  // pending are not sent twice.
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said, both);
  ASSERT_EQ(Sink.Waiting.size(), 2u);
  // B went out; C was dropped before its turn.
  Sink.Waiting[0](true);
  EXPECT_EQ(LastSeen[0], "B");
  Sink.Waiting[1](false);
  EXPECT_EQ(LastSeen[0], "B");

  Sink.Said.clear();
  Sink.Fate = RecordingSink::TFate::Sent;
  ASSERT_TRUE(Poll());
  // Only C is new after B; once it is sent LastSeen reaches C, and the following tick has nothing
  // new.
  EXPECT_EQ(Sink.Said, Lines{both[1]});
  EXPECT_EQ(LastSeen[0], "C");
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Sink.Said.size(), 1u);
}

TEST_F(FeedPollTest, LinkModeRecognisesItemsByGuidOrLink) {
  Advert(true);
  SetFeed(0, Http.Url("/news.xml"), "News", "Link");
  // The same title twice: only the guid tells the items apart.
  Http.Put("news.xml", Feed({Item("Same", "http://e.org/1", "g1")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  // In Link mode the seen key is the guid when the item has one.
  EXPECT_EQ(LastSeen[0], "g1");
  Http.Put("news.xml", Feed({Item("Same", "http://e.org/3"), Item("Same", "http://e.org/2", "g2"),
                             Item("Same", "http://e.org/1", "g1")}));
  ASSERT_TRUE(Poll());
  EXPECT_EQ(Column(0, 1), (Lines{"http://e.org/3", "g2", "g1"}));
  EXPECT_EQ(Sink.Said, (Lines{"\x02News\x02: Same - g2", "\x02News\x02: Same - http://e.org/3"}));
  EXPECT_EQ(LastSeen[0], "http://e.org/3");
}

TEST_F(FeedPollTest, WhenTheLastSeenItemIsGoneNothingIsAnnounced) {
  Advert(true);
  Http.Put("news.xml", Feed({Item("A", "l")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  // The last matching row counts: one new item above the second "A".
  Http.Put("news.xml", Feed({Item("X", "l"), Item("A", "l"), Item("Y", "l"), Item("A", "l")}));
  ASSERT_TRUE(Poll());
  // Everything above the lower A is new: X, A and Y, three announcements.
  EXPECT_EQ(Sink.Said.size(), 3u);
  Sink.Said.clear();
  Http.Put("news.xml", Feed({Item("P", "l"), Item("Q", "l")}));
  ASSERT_TRUE(Poll());
  // Neither P nor Q matches the seen title A, so none is announced, yet LastSeen moves to the top
  // item P.
  EXPECT_TRUE(Sink.Said.empty());
  EXPECT_EQ(LastSeen[0], "P");
  // An empty feed announces nothing either.
  Http.Put("news.xml", Feed({}));
  ASSERT_TRUE(Poll());
  EXPECT_TRUE(Sink.Said.empty());
  // An empty feed also empties the list view.
  EXPECT_EQ(FeedViews[0]->Count(), 0);
}

TEST_F(FeedPollTest, ControlBytesNeverSplitTheAnnouncementAndALongTitleIsCutToOneLine) {
  Advert(true);
  Http.Put("news.xml", Feed({Item("A", "l")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  const std::string longTitle(3000, 'w');
  Http.Put("news.xml", Feed({Item(longTitle, "http://e.org/long"),
                             Item("a&#13;&#10;QUIT :x", "http://e.org/&#10;JOIN #x"), Item("A", "l")}));
  ASSERT_TRUE(Poll());
  // One line each, in the room of one message; the feed's tab keeps the whole title.
  const std::string head = "\x02News\x02: ", tail = "... - http://e.org/long";
  EXPECT_EQ(Sink.Said, (Lines{"\x02News\x02: a QUIT :x - http://e.org/ JOIN #x",
                              head + std::string(Sink.Room - head.size() - tail.size(), 'w') + tail}));
  EXPECT_EQ(Column(0, 0)[0], longTitle);
  // A local announcement is cut the same way.
  Advert(false);
  Http.Put("news.xml", Feed({Item(longTitle + "x", "http://e.org/long"), Item(longTitle, "http://e.org/long")}));
  ASSERT_TRUE(Poll());
  // Only the new item, the long title with an x, is shown locally. Its cut falls inside the run of
  // w, so the local line equals the prefix plus the last sent text.
  EXPECT_EQ(Sink.Local, Lines{"*RSS* - " + Sink.Said.back()});
}

TEST_F(FeedPollTest, AtMostTheFiveNewestItemsAreAnnouncedAndTheRestCounted) {
  Http.Put("news.xml", Feed({Item("Old", "http://e.org/old")}));
  StartFeed(0);
  ASSERT_TRUE(Idle());
  // n new items above the item seen last.
  auto fresh = [](const std::string& head, int n, const std::string& seen) {
    std::vector<std::string> items;
    // Items are listed newest first, from head + n down to head + 1, followed by the seen item.
    for (int i = n; i >= 1; --i) items.push_back(Item(head + std::to_string(i), "http://e.org/" + std::to_string(i)));
    items.push_back(Item(seen, "http://e.org/seen"));
    return Feed(items);
  };
  // With 20 new items, 5 are announced and the other 15 are counted in one local line.
  const std::string more = "*RSS* - \x02News\x02: 15 more new items are listed in the feed's tab";
  // Said in the channel: the five newest, oldest first, after the local count of the rest.
  Advert(true);
  Http.Put("news.xml", fresh("Item ", 20, "Old"));
  ASSERT_TRUE(Poll());
  // All 21 rows are listed, even though only five are announced.
  EXPECT_EQ(FeedViews[0]->Count(), 21);
  EXPECT_EQ(Sink.Local, Lines{more});
  EXPECT_EQ(Sink.Said, (Lines{"\x02News\x02: Item 16 - http://e.org/16", "\x02News\x02: Item 17 - http://e.org/17",
                              "\x02News\x02: Item 18 - http://e.org/18", "\x02News\x02: Item 19 - http://e.org/19",
                              "\x02News\x02: Item 20 - http://e.org/20"}));
  // LastSeen reaches the newest item, so the 15 counted items are never announced later.
  EXPECT_EQ(LastSeen[0], "Item 20");
  // Shown locally: the same bound.
  Advert(false);
  Sink.Said.clear();
  Sink.Local.clear();
  Http.Put("news.xml", fresh("Next ", 20, "Item 20"));
  ASSERT_TRUE(Poll());
  EXPECT_TRUE(Sink.Said.empty());
  ASSERT_EQ(Sink.Local.size(), 6u);
  EXPECT_EQ(Sink.Local[0], more);
  EXPECT_EQ(Sink.Local[1], "*RSS* - \x02News\x02: Next 16 - http://e.org/16");
  EXPECT_EQ(Sink.Local[5], "*RSS* - \x02News\x02: Next 20 - http://e.org/20");
  // Five new items need no count.
  Sink.Local.clear();
  Http.Put("news.xml", fresh("Last ", 5, "Next 20"));
  ASSERT_TRUE(Poll());
  // With exactly five new items, all are shown and no count line is added.
  EXPECT_EQ(Sink.Local.size(), 5u);
}

TEST(FeedTextTest, LineBreaksAndNulBecomeOneBlank) {
  // Each CR, LF or CR LF pair, and each run of NULs, becomes one blank.
  EXPECT_EQ(rssfeed::CleanFeedText("a\r\nb\nc\rd"), "a b c d");
  EXPECT_EQ(rssfeed::CleanFeedText(std::string("x\0\0y", 4)), "x y");
}

TEST(FeedTextTest, AnAnnouncementFitsItsRoomCutBetweenCharacters) {
  struct Case {
    const char* name;
    std::string caption, title, link;
    std::size_t room;
    std::string text;
  };
  const std::string euro = "\xe2\x82\xac";
  // The caption part, 0x02 N 0x02 colon blank, is 5 bytes. With title 5 and " - l" 4, the total is
  // 14. With room 13 the title becomes t plus dots: 5 + 1 + 3 + 4. A euro sign is 3 bytes, so room
  // 16 fits one after a and room 15 fits none. When the dots and link alone exceed the room, the
  // link is cut instead.
  const std::vector<Case> cases{
      {"fits exactly", "N", "title", "l", 14, "\x02N\x02: title - l"},
      {"title cut", "N", "title", "l", 13, "\x02N\x02: t... - l"},
      {"no character cut", "N", "a" + euro + euro + euro, "l", 16, "\x02N\x02: a" + euro + "... - l"},
      {"one byte short of a character", "N", "a" + euro + euro + euro, "l", 15, "\x02N\x02: a... - l"},
      {"no room for the title", "N", "title", "l", 12, "\x02N\x02: ... - l"},
      {"the link fills the line", "N", "t", "http://e.org/" + std::string(20, 'x'), 20, "\x02N\x02: t - http://e..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = rssfeed::AnnouncementText(c.caption, c.title, c.link, c.room);
    EXPECT_EQ(text, c.text);
    // Every result stays within its room.
    EXPECT_LE(text.size(), c.room);
  }
}

TEST_F(FeedPollTest, AFailedDownloadReportsAndTheFeedStaysStartedOnce) {
  SetFeed(0, Http.Url("/missing.xml"), "News");
  StartFeed(0);
  ASSERT_TRUE(Idle());
  // A 404 shows one box: the fixed message followed by the download's error.
  EXPECT_EQ(Boxes.Texts(),
            Lines{"Unable to connect to RSS feed, make sure you are connected! The requested URL returned error: 404"});
  // The feed stays started despite the failure, and its LastSeen stays empty.
  EXPECT_EQ(ActiveFeeds.Items(), std::vector<int32_t>{0});
  EXPECT_EQ(LastSeen[0], "");
  f->StartAllFeeds();
  // Two starts in a row leave a single entry for feed 0 and add one box, not two.
  f->StartAllFeeds();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(ActiveFeeds.Items(), std::vector<int32_t>{0});
  EXPECT_EQ(Boxes.Texts().size(), 2u) << "the second start found the download running";

  // The start button of the active feed now stops it.
  StartFeed(0);
  EXPECT_TRUE(ActiveFeeds.Empty());
  EXPECT_FALSE(f->TimerRSS->Enabled());
}

// An unattended client must not pile up boxes: while a feed's failure box is open, the feed's
// next failures go to the Status tab; another feed still gets its own box.
TEST_F(FeedPollTest, WhileAFeedsFailureBoxIsOpenItsNextFailuresGoToTheStatusTab) {
  SetFeed(0, Http.Url("/missing.xml"), "News");
  f->tbtn_addfeedClick();
  SetFeed(1, Http.Url("/gone.xml"), "Other");
  Lines boxes;
  bool holdOpen = true;
  // The handler replaces the scripted boxes for this test, records each box's text and answers OK.
  dialogs::SetHandler([&](const dialogs::TDialogRequest& r) {
    boxes.push_back(r.Text);
    // std::exchange returns true only once and sets holdOpen to false, so only the first box stays
    // open.
    if (std::exchange(holdOpen, false)) {
      // The first box stays open, as a modal box does, over two more polls and a second feed.
      StartFeed(1);
      for (int i = 0; i < 2; ++i) EXPECT_TRUE(Poll());
    }
    return dialogs::TDialogReply{dialogs::mrOk, {}};
  });
  StartFeed(0);
  ASSERT_TRUE(Idle());
  const std::string failed =
      "Unable to connect to RSS feed, make sure you are connected! "
      "The requested URL returned error: 404";
  // News: one box, its two later failures in Status. Other: its box closed at once, so each of
  // its two failures had a box of its own.
  EXPECT_EQ(boxes, (Lines{failed, failed, failed}));
  EXPECT_EQ(Sink.Status, (Lines{"*RSS* News: " + failed, "*RSS* News: " + failed}));

  // Closed, the box opens again for the next failure.
  Sink.Status.clear();
  boxes.clear();
  ASSERT_TRUE(Poll());
  // With no box open, both feeds fail again and each gets its own box.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(Sink.Status.empty());
}

TEST_F(FeedPollTest, StartAllTwiceStopsEverythingAndReportsTheSeenItems) {
  Http.Put("news.xml", Feed({Item("A", "l")}));
  Http.Put("more.xml", Feed({Item("M", "l")}));
  f->tbtn_addfeedClick();
  SetFeed(1, Http.Url("/more.xml"), "More");
  f->tbtn_startfeedsClick();
  EXPECT_TRUE(f->TimerRSS->Enabled());
  ASSERT_TRUE(Idle());
  // Each feed's first download reports its top item to the Status tab, in feed order.
  EXPECT_EQ(Sink.Status, (Lines{"A", "M"}));
  EXPECT_EQ(ActiveFeeds.Items(), (std::vector<int32_t>{0, 1}));
  // A second press stops every feed, disables the timer, clears LastSeen and empties every list.
  f->tbtn_startfeedsClick();
  EXPECT_FALSE(f->TimerRSS->Enabled());
  EXPECT_TRUE(ActiveFeeds.Empty());
  EXPECT_EQ(LastSeen, (Lines{"", ""}));
  EXPECT_EQ(FeedViews[0]->Count() + FeedViews[1]->Count(), 0);
}

TEST_F(FeedPollTest, ATickSkipsAFeedWhoseDownloadStillRuns) {
  SetFeed(0, Http.Url("/stall"), "News");
  f->FetchOptions.TotalTimeoutMs = 1500;
  StartFeed(0);
  // The stalled download is still running when StartFeed returns, with the wait cursor set.
  EXPECT_EQ(f->DownloadsRunning(), 1);
  EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::WaitCursor);
  f->TimerRSSTimer();
  // Both ticks find the download running and skip the feed, so the server sees one request. When
  // the download times out, the cursor is restored and one box reports the time-out.
  f->TimerRSSTimer();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Http.Count("/stall"), 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(Boxes.Texts().size(), 1u);
  EXPECT_NE(Boxes.Texts()[0].find("timed out"), std::string::npos);
}

TEST_F(FeedPollTest, ChangesWhileAFailureBoxIsOpenLeaveEveryResultWithItsOwnFeed) {
  Http.Put("good.xml", Feed({Item("G", "l")}));
  SetFeed(0, Http.Url("/missing.xml"), "Bad");
  f->tbtn_addfeedClick();
  SetFeed(1, Http.Url("/good.xml"), "Good");
  f->tbtn_addfeedClick();
  SetFeed(2, Http.Url("/good.xml"), "Good too");
  int boxes = 0;
  // While the box is up, the user deletes the failing feed and the timer ticks.
  dialogs::SetHandler([&](const dialogs::TDialogRequest&) {
    ++boxes;
    f->PageControl1->SetActivePageIndex(0);
    f->tbtn_deletefeedClick();
    f->TimerRSSTimer();
    return dialogs::TDialogReply{dialogs::mrOk, {}};
  });
  f->tbtn_startfeedsClick();
  ASSERT_TRUE(Idle());
  // A second wait covers downloads started by the tick inside the handler.
  ASSERT_TRUE(Idle());
  EXPECT_EQ(boxes, 1);
  ASSERT_EQ(rssfeed::FeedCount, 2);
  EXPECT_EQ(rssfeed::TitleEdits[0]->Text(), "Good");
  EXPECT_EQ(Column(0, 0), Lines{"G"});
  EXPECT_EQ(Column(1, 0), Lines{"G"});
  // Both remaining feeds list G and record it as seen, and ActiveFeeds is renumbered to 0 and 1.
  EXPECT_EQ(LastSeen, (Lines{"G", "G"}));
  EXPECT_EQ(ActiveFeeds.Items(), (std::vector<int32_t>{0, 1}));
}

// ---------------------------------------------------------------- opening links

TEST_F(FeedWindowTest, OnlyHttpLinksOpenAndOnlyOnDoubleClickOrEnter) {
  Open();
  f->show();
  TListView* v = FeedViews[0];
  // Only the first two are http or https URLs with a host. Other schemes, an empty host, a bare id
  // and a host containing a blank are refused.
  const Lines links = {
      "http://e.org/a?b=1", "https://e.org/x", "file:///etc/passwd", "urn:x", "javascript:alert(1)", "http://", "id-1",
      "http://bad host/"};
  for (const auto& l : links) v->AddRow({"t", l});
  QApplication::processEvents();
  for (int i = 0; i < v->Count(); ++i) {
    v->setCurrentItem(v->topLevelItem(i));  // selecting opens nothing
    // rsslinksOpenItem is the open action for row i; only rows 0 and 1 reach UrlOpener.
    f->rsslinksOpenItem(v, i);
  }
  EXPECT_EQ(Opened, (Lines{"http://e.org/a?b=1", "https://e.org/x"}));

  Opened.clear();
  v->setFocus();
  v->setCurrentItem(v->topLevelItem(1));
  EXPECT_TRUE(Opened.empty());
  // Return on the current row opens it, while making it current alone opened nothing.
  QTest::keyClick(v, Qt::Key_Return);
  EXPECT_EQ(Opened, Lines{"https://e.org/x"});
  const QRect r = v->visualItemRect(v->topLevelItem(0));
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Opened, (Lines{"https://e.org/x", "http://e.org/a?b=1"}));
  const QRect bad = v->visualItemRect(v->topLevelItem(2));
  // Double-clicking the file link row opens nothing, so Opened keeps its two entries.
  QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, bad.center());
  EXPECT_EQ(Opened.size(), 2u);
}

}  // namespace
