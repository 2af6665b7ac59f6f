/*
 * Tests the chat-messages window on top of the channel fixture: its initial layout and
 * search-location switching, the mentions and links collected from incoming messages according to
 * settings.qcf, which links may be opened and by which gestures, the case-folding search helper
 * against a naive search, and searching channel memos and log files, including a tab closed while
 * a sliced search runs. UrlRecorder takes over the desktop URL handlers so every opened link is
 * recorded instead of launched, and the fixture's scripted dialog service answers and records
 * every dialog.
 */
#include "client/chatmsgs.h"

#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <random>

#include "channel_fixture.h"
#include "platform/inifile.h"

namespace {

using namespace guitest;
using Lines_t = std::vector<std::string>;

// Receives the URLs the program hands to the desktop, for every scheme a link might carry.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  UrlRecorder() {
    // Each scheme is routed to the Open slot by name, which needs the public slot and the moc
    // include at the end of the file.
    for (const char* s : kSchemes) QDesktopServices::setUrlHandler(s, this, "Open");
  }
  ~UrlRecorder() override {
    // Handlers are unset on destruction so no later test reaches a destroyed recorder.
    for (const char* s : kSchemes) QDesktopServices::unsetUrlHandler(s);
  }
  std::vector<std::string> Opened;
 public slots:
  // FullyEncoded makes the recorded strings comparable to the expected percent-encoded text.
  void Open(const QUrl& url) { Opened.push_back(url.toString(QUrl::FullyEncoded).toStdString()); }

 private:
  // Schemes that must be refused are listed too, so a refused link that got through would be
  // recorded here rather than opened.
  static constexpr const char* kSchemes[] = {"http", "https", "ftp", "file", "javascript", "mailto", "smb", "data"};
};

class ChatMsgsTest : public ChannelWindowTest {
 protected:
  static void Settings(const std::string& lines) {
    // Flushing the ini cache makes the next check read the file just written.
    PutFile("settings.qcf", "[settings]\n" + lines);
    inifile::FlushIniCache();
  }
  static void Check(const std::string& channel, const std::string& msg, const std::string& nick) {
    Msgs()->ChatMsgsCheck(channel, msg, nick);
  }
  static Lines_t ListedRows() {
    Lines_t r;
    for (int i = 0; i < Msgs()->lv_urltrack->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = Msgs()->lv_urltrack->topLevelItem(i);
      // Both columns of a row hold the same link.
      EXPECT_EQ(it->text(0), it->text(1));
      r.push_back(it->text(0).toStdString());
    }
    return r;
  }
};

TEST_F(ChatMsgsTest, MadeHiddenAtStartAndShownByTheToolbar) {
  auto* w = Msgs();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Chat msg options");
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  // Masking compares the window type alone, since the stays-on-top flag is set as well.
  EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  ASSERT_EQ(w->PageControl1->PageCount(), 3);
  EXPECT_EQ(w->PageControl1->Pages(0)->Caption(), "URL's");
  EXPECT_EQ(w->PageControl1->Pages(1)->Caption(), "User Mention");
  EXPECT_EQ(w->PageControl1->Pages(2)->Caption(), "Search");
  EXPECT_EQ(w->PageControl1->ActivePage(), w->TabURLs);
  EXPECT_EQ(w->btn_clearmention->toolTip(), "Clear the screen");
  ASSERT_EQ(w->cb_SearchLocation->Count(), 3);
  EXPECT_EQ(w->cb_SearchLocation->Text(), "Active Channel");
  EXPECT_TRUE(w->ed_LogFileLocation->isHidden());
  EXPECT_TRUE(w->btn_Openfile->isHidden());

  Main()->tbtn_chatmsgs->click();
  EXPECT_TRUE(w->isVisible());

  // The search location shows the field the search needs.
  struct {
    int index;
    bool field, button;
    int width;
    const char* label;
  } locations[] = {
      {1, true, false, 361, "Channelname:"}, {2, true, true, 327, "Logfile location:"}, {0, false, false, -1, ""}};
  for (const auto& l : locations) {
    w->cb_SearchLocation->SetItemIndex(l.index);
    w->cb_SearchLocationChange();
    EXPECT_EQ(!w->ed_LogFileLocation->isHidden(), l.field) << l.index;
    EXPECT_EQ(!w->btn_Openfile->isHidden(), l.button) << l.index;
    if (l.field) {
      EXPECT_EQ(w->ed_LogFileLocation->width(), formscale::X(w, l.width));
      EXPECT_EQ(w->lbl_LogFileLocation->text(), l.label);
    }
  }

  // "..." asks for a log file through the dialog service.
  FBoxes.Answer(dialogs::mrOk, "/some/where/#c-01-2026.log");
  w->btn_Openfile->click();
  EXPECT_EQ(w->ed_LogFileLocation->Text(), "/some/where/#c-01-2026.log");
  ASSERT_EQ(FBoxes.Requests().size(), 1u);
  EXPECT_EQ(FBoxes.Requests()[0].Kind, dialogs::TDialogKind::OpenFile);
  EXPECT_EQ(FBoxes.Requests()[0].Caption, "Open log file");
  EXPECT_EQ(FBoxes.Requests()[0].Filter, "Text Documents (*.txt)|*.txt|Logfiles (*.log)|*.log");
  FBoxes.Answer(dialogs::mrCancel);
  w->btn_Openfile->click();
  EXPECT_EQ(w->ed_LogFileLocation->Text(), "/some/where/#c-01-2026.log");
}

TEST_F(ChatMsgsTest, AMentionAndTwoLinksAreCollectedOnceEachInTheOrderSeen) {
  Settings("nickname=ann\nMentionPresent=1\nURLHTTP=1\n");
  Main()->irc->IrcOptions.MyNick = "ann";
  // Bob's message holds two links; Carl repeats the first and writes the nick in upper case, which
  // still counts as a mention; Dave's line adds nothing.
  Check("#c", "look at HTTP://Example.com/Page then www.Foo.org/x", "bob");
  Check("#c", "ANN: again HTTP://Example.com/Page", "carl");
  Check("#c", "nothing here", "dave");
  EXPECT_EQ(Msgs()->Urls(), (Lines_t{"HTTP://Example.com/Page", "www.Foo.org/x"}));
  EXPECT_EQ(ListedRows(), Msgs()->Urls());
  const Lines_t mentions = Lines(Msgs()->memoMention);
  ASSERT_EQ(mentions.size(), 1u);
  const std::string& m = mentions[0];
  // The line starts with a time as "[hh:mm" (bracket at 0, colon at 3), so only the text after
  // position 6 is compared exactly.
  ASSERT_GE(m.size(), 8u);
  EXPECT_EQ(m[0], '[');
  EXPECT_EQ(m[3], ':');
  EXPECT_EQ(m.substr(6), "] carl mentioned your name in #c: ANN: again HTTP://Example.com/Page");

  // The Clear buttons empty the lists; a link cleared away is listed again when posted again.
  Msgs()->btn_clearurls->click();
  Msgs()->btn_clearmention->click();
  EXPECT_TRUE(ListedRows().empty());
  EXPECT_EQ(Msgs()->memoMention->Lines.Count(), 0);
  Msgs()->AddURL("HTTP://Example.com/Page");
  Msgs()->AddURL("HTTP://Example.com/Page");
  // Links are told apart by exact text, so a different letter case is listed again.
  Msgs()->AddURL("http://example.com/Page");  // another letter case is another link
  EXPECT_EQ(ListedRows(), (Lines_t{"HTTP://Example.com/Page", "http://example.com/Page"}));
}

TEST_F(ChatMsgsTest, SwitchesAwayStateAndTheLinkCut) {
  const std::string a387(387, 'a');
  const std::string long1 = "HTTP://e.com/" + a387;  // exactly 400 characters
  struct Case {
    const char* name;
    std::string settings;
    bool away;
    std::string myNick, msg;
    Lines_t links;
    bool mention;
  } cases[] = {
      {"all off", "MentionPresent=0\nMentionAway=1\n", false, "ann", "ann: http://a.com www.b.com", {}, false},
      {"www switch lists every kind, ftp first",
       "URLWWW=1\n",
       false,
       "ann",
       "x http://www.D.com ftp://b.org",
       {"ftp://b.org", "http://www.D.com", "www.D.com"},
       false},
      {"https links are listed as http links are",
       "URLHTTP=1\n",
       false,
       "ann",
       "see HTTPS://Secure.org/a www.b.com https://www.C.net",
       {"HTTPS://Secure.org/a", "https://www.C.net", "www.b.com", "www.C.net"},
       false},
      {"a link at the end is cut at 400",
       "URLFTP=1\n",
       false,
       "ann",
       "go " + long1 + "http://f.com",
       {long1, "http://f.com"},
       false},
      {"the rest after a cut is no link", "URLHTTP=1\n", false, "ann", "go " + long1 + "bbbb", {long1}, false},
      {"the first spelling of a repeated link",
       "URLHTTP=1\n",
       false,
       "ann",
       "HTTP://X.org and http://x.org",
       {"HTTP://X.org"},
       false},
      {"present: a longer word holding the nick", "MentionPresent=1\n", false, "Ann", "annabel?", {}, true},
      {"away: the configured nick", "nickname=Ann\nMentionAway=1\n", true, "ann|away", "hey ANN", {}, true},
      {"away: the away nick", "nickname=Ann\nMentionAway=1\n", true, "ann|away", "hey ANN|AWAY", {}, true},
      {"away, tracking only while present", "nickname=Ann\nMentionPresent=1\n", true, "ann|away", "ann", {}, false},
      {"present, tracking only while away", "nickname=Ann\nMentionAway=1\n", false, "ann", "ann", {}, false},
      {"no nick at all mentions nothing", "nickname=\nMentionPresent=1\n", false, "", "anything", {}, false},
  };
  // Each case starts with both lists cleared, its own settings, away state and nick, then checks
  // one message from bob.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Msgs()->btn_clearurlsClick();
    Msgs()->btn_clearmentionClick();
    Settings(c.settings);
    main_unit::AwayActive = c.away;
    Main()->irc->IrcOptions.MyNick = c.myNick;
    Check("#c", c.msg, "bob");
    EXPECT_EQ(Msgs()->Urls(), c.links);
    EXPECT_EQ(Msgs()->memoMention->Lines.Count(), c.mention ? 1 : 0);
  }

  // Without a settings file nothing is collected; an edit made meanwhile counts at once.
  ASSERT_EQ(::unlink("settings.qcf"), 0);
  main_unit::AwayActive = false;
  Main()->irc->IrcOptions.MyNick = "ann";
  Msgs()->btn_clearmentionClick();
  Check("#c", "ann http://a.com", "bob");
  EXPECT_EQ(Msgs()->memoMention->Lines.Count(), 0);
  Settings("MentionPresent=1\n");
  Check("#c", "ann http://a.com", "bob");
  EXPECT_EQ(Msgs()->memoMention->Lines.Count(), 1);
}

TEST(LinkRules, OnlyStrictWebAndFtpLinksPass) {
  struct {
    const char* link;
    const char* opened;  // "" = refused
  } cases[] = {
      {"http://example.com/a?b=1#c", "http://example.com/a?b=1#c"},
      {"HTTP://Example.COM/Path", "http://example.com/Path"},
      {"https://example.com", "https://example.com"},
      {"ftp://ftp.example.org/pub/f.txt", "ftp://ftp.example.org/pub/f.txt"},
      {"www.example.com/page", "http://www.example.com/page"},
      {"WWW.Example.com", "http://www.example.com"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"mailto:a@example.com", ""},
      {"smb://host/share", ""},
      {"/etc/passwd", ""},
      {"C:\\Windows\\calc.exe", ""},
      {"http:///etc/passwd", ""},
      {"http://", ""},
      {"ftp://", ""},
      {"http://exa mple.com", ""},
      {"http://example.com/%zz", ""},
      // clang-format off
      {"http://example.com/\x02" "bold", ""},
      // clang-format on
      {"http://[::1", ""},
      {"$(touch x)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const QUrl u = chatmsgs::LinkUrl(c.link);
    EXPECT_EQ(u.isEmpty() ? std::string() : u.toString(QUrl::FullyEncoded).toStdString(), c.opened) << c.link;
  }
}

TEST_F(ChatMsgsTest, ALinkOpensOnADoubleClickOrEnterOnly) {
  UrlRecorder desktop;
  auto* w = Msgs();
  w->ShowForm();
  Pump();
  w->AddURL("http://example.com/a");
  w->AddURL("www.Example.org");
  // The file link is listed but refused when opened.
  w->AddURL("file:///etc/passwd");
  auto* lv = w->lv_urltrack;
  // Centre of a row's rectangle, in viewport coordinates as the mouse helpers need.
  auto rowAt = [lv](int row) { return lv->visualItemRect(lv->topLevelItem(row)).center(); };

  // Selecting, by program or by a click, opens nothing.
  lv->setCurrentItem(lv->topLevelItem(1));
  // Neither a programmatic current-item change nor a single press opens anything.
  MousePress(lv->viewport(), Qt::LeftButton, rowAt(0));
  Pump();
  EXPECT_TRUE(desktop.Opened.empty());

  MouseDoubleClick(lv->viewport(), rowAt(0));
  EXPECT_EQ(desktop.Opened, Lines_t{"http://example.com/a"});
  lv->setCurrentItem(lv->topLevelItem(1));
  KeyPress(lv, Qt::Key_Return, "\r");
  EXPECT_EQ(desktop.Opened, (Lines_t{"http://example.com/a", "http://www.example.org"}));
  // A refused link goes nowhere.
  MouseDoubleClick(lv->viewport(), rowAt(2));
  lv->setCurrentItem(lv->topLevelItem(2));
  KeyPress(lv, Qt::Key_Enter, "\r");
  // Neither the double-click nor Enter on the refused row adds to the two links opened.
  EXPECT_EQ(desktop.Opened.size(), 2u);
}

// Empty text or an empty needle gives npos; the needle is given in lower case, as every call here
// does.
TEST(FoldedSearch, FindsTheNeedleInAnyLetterCaseOnly) {
  using chatmsgs::FindFolded;
  constexpr auto npos = std::string_view::npos;
  EXPECT_EQ(FindFolded("", "a"), npos);
  EXPECT_EQ(FindFolded("abc", ""), npos);
  EXPECT_EQ(FindFolded("xxHeLLo", "hello"), 2u);
  EXPECT_EQ(FindFolded("hell", "hello"), npos);
  // Only letters fold: these pairs differ in the same bit as A and a.
  EXPECT_EQ(FindFolded(std::string(40, '`'), "@"), npos);
  EXPECT_EQ(FindFolded(std::string(40, '{'), "["), npos);
  EXPECT_EQ(FindFolded(std::string(40, '\xc3'), "\xe3"), npos);
  EXPECT_EQ(FindFolded(std::string(40, '@') + "A", "a"), 40u);

  // Against a plain search over every kind of byte that matters, at every offset and length.
  const char alphabet[] = {'a', 'A', 'b', 'B', '@', '`', '[', '{', '\xc3', '\xe3', '\n', 'z', 'Z'};
  // The reference lowers only A to Z in the text and compares the needle as it is.
  auto naive = [](const std::string& t, const std::string& n) {
    for (std::size_t i = 0; i + n.size() <= t.size(); ++i) {
      bool ok = true;
      for (std::size_t j = 0; j < n.size() && ok; ++j) {
        char c = t[i + j];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        ok = c == n[j];
      }
      if (ok) return i;
    }
    return std::string::npos;
  };
  // The fixed seed makes every run draw the same 20000 cases.
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 90, ' '), needle(1 + rng() % 5, ' ');
    // Texts are 0 to 89 bytes and needles 1 to 5; about one draw in eight is shifted from the
    // first six symbols into the next six.
    for (char& c : text) c = alphabet[rng() % 6 + (rng() % 8 == 0 ? 6 : 0)];
    for (char& c : needle) {
      c = alphabet[rng() % 6 + (rng() % 8 == 0 ? 6 : 0)];
      // Needles are lowered here, matching the reference, which folds only the text.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    ASSERT_EQ(FindFolded(text, needle), naive(text, needle)) << text << " / " << needle;
  }
}

TEST_F(ChatMsgsTest, SearchFindsLinesInAChannelAndInALogFile) {
  AddChannel("#Chan", {"[10:00] <a> Hello there", "[10:01] <b> nothing", "[10:02] <c> say HELLO", "hello"});
  AddChannel("#other", {"hello from other", "bye"});
  Activate("#Chan");
  auto* w = Msgs();
  auto search = [w](int location, const std::string& where, const std::string& text) {
    w->cb_SearchLocation->SetItemIndex(location);
    w->cb_SearchLocationChange();
    w->ed_LogFileLocation->SetText(where);
    w->ed_searchfield->SetText(text);
    w->btn_filesearch->click();
    EXPECT_TRUE(w->btn_filesearch->isEnabled());
    return Lines(w->memo_SearchResults);
  };
  // Location 0 searches the active tab, #Chan: three of its four lines hold "hello" in some case,
  // and CurrentWindowIndex is 0 since #Chan was added first.
  EXPECT_EQ(search(0, "", "HeLLo"), (Lines_t{"[10:00] <a> Hello there", "[10:02] <c> say HELLO", "hello"}));
  EXPECT_EQ(main_unit::CurrentWindowIndex, 0);
  // A named channel is found whatever its letter case, and the search makes it the current window.
  EXPECT_EQ(search(1, "#OTHER", "hello"), Lines_t{"hello from other"});
  EXPECT_EQ(main_unit::CurrentWindowIndex, 1);
  // A name with no channel is reported as a result line, not in a dialog; the Status tab is no
  // channel either.
  EXPECT_EQ(search(1, "#none", "hello"), Lines_t{"No channel window for #none"});
  // Empty search text finds nothing.
  EXPECT_TRUE(search(0, "", "").empty());
  Activate("Status");
  EXPECT_EQ(search(0, "", "hello"), Lines_t{"No channel window for Status"});

  // Lines end in CRLF, LF or a lone CR, one line is empty and the last has no end; a line holding
  // two hits is listed once, without its line-end bytes.
  PutFile("found.log", "A hello\r\nB\r\nhellO C hello\nD\rE\r\n\r\nlast HELLO");
  EXPECT_EQ(search(2, "found.log", "Hello"), (Lines_t{"A hello", "hellO C hello", "last HELLO"}));
  // Lines are searched one by one, so a needle across a line break matches nothing.
  EXPECT_TRUE(search(2, "found.log", "o\nd").empty());
  EXPECT_TRUE(FBoxes.Requests().empty());

  // A log that cannot be read is reported; the results stay empty.
  for (const std::string& bad : {Dir() + "/missing.log", Dir()}) {
    FBoxes.Clear();
    EXPECT_TRUE(search(2, bad, "hello").empty());
    ASSERT_EQ(FBoxes.Requests().size(), 1u);
    EXPECT_EQ(FBoxes.Requests()[0].Kind, dialogs::TDialogKind::ErrorBox);
    EXPECT_EQ(FBoxes.Requests()[0].Text.rfind("Cannot open file \"" + bad + "\". ", 0), 0u);
  }
}

TEST_F(ChatMsgsTest, ATabClosedDuringASearchIsNeverRead) {
  Lines_t lines;
  for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i) + " match");
  AddChannel("#big", lines);
  Activate("#big");
  auto* w = Msgs();
  w->SearchSliceMs = 0;  // hand the event loop a turn as often as possible
  w->ed_searchfield->SetText("MATCH");
  bool ran = false, enabledMeanwhile = true;
  // The timer fires during one of the search's event-loop turns: it records the button state,
  // tries a second search and closes the tab being searched.
  QTimer::singleShot(0, [&] {
    ran = true;
    enabledMeanwhile = w->btn_filesearch->isEnabled();
    w->btn_filesearch->click();  // no second search while one runs
    uCommon::CloseActiveWindow("#big");
  });
  // click returns only once the search has finished, after the timer has run.
  w->btn_filesearch->click();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(enabledMeanwhile);
  EXPECT_TRUE(main_unit::ChannelMemos.empty());
  // Every one of the 300 lines is in the results even though the tab and its memo were closed
  // mid-search, and the button is enabled again.
  EXPECT_EQ(Lines(w->memo_SearchResults), lines);
  EXPECT_TRUE(w->btn_filesearch->isEnabled());
}

}  // namespace

#include "chatmsgs_test.moc"
