// The information menu end to end: reports, away entries, uptime, meter, FileXfer and fun items
// clicked in the real main window, and what a peer on ngircd receives.
#include <unistd.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/msgdialog.h"
#include "client/options.h"
#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "platform/rtl.h"
#include "platform/sysfacts.h"
#include "support/client/ClientHarness.h"
#include "sysinfo/SystemInfo.h"

namespace {

using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using main_unit::Tfrm_main;
// IRC's bold control byte; expected texts wrap each label in a pair of these, as in B + "RAM:" +
// B.
const std::string B = "\x02";

// Joins QUIBO_FIXTURES with a relative path, so every fixture tree and file is found under that
// one directory.
std::string Fixture(const std::string& sub) { return std::string(QUIBO_FIXTURES) + "/" + sub; }

void WriteSettings(const std::string& text) {
  // Binary mode keeps the "\n" line ends exact. trunc replaces the whole file, so each call drops
  // every key written before, including the nickname.
  std::ofstream("settings.qcf", std::ios::binary | std::ios::trunc) << text;
}

// Each test starts a client with a unique nick, connects it and joins a unique channel. A raw peer
// then joins that channel, so whatever a menu item posts there can be read from the peer's lines.
class ReportsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(clienttest::ServerPort(), 0) << "ngircd did not start";
    // Kept so TearDown can put the real reader back, and so a test that wants real processor facts
    // can restore it early.
    savedCpu = SystemInfo::CpuFactReader;
    // A fixed processor: 2394 for both frequencies and 512 for L2, which the reports show as
    // "2.39Ghz" and "512 KB".
    SystemInfo::CpuFactReader = [] {
      LibSysInfo::TCpuFacts c{};
      std::strcpy(c.Name, "Test CPU 3000");
      c.FrequencyInfo.NormFreq = 2394;
      c.FrequencyInfo.RawFreq = 2394;
      c.L2Cache = 512;
      return c;
    };
    Me = Unique("alice");
    WriteSettings("[settings]\nnickname=" + Me + "\n");
    f = S.Start();
    // A no-op, so right clicks still build and update the menus without showing any popup.
    f->PopupAtCursor = [](QMenu*) {};
    ASSERT_TRUE(S.Connect(Me));
    chan = Unique("#t");
    ASSERT_TRUE(S.JoinChannel(chan));
    ASSERT_TRUE(peer.Connect());
    ASSERT_TRUE(peer.Join(chan));
  }
  void TearDown() override {
    SystemInfo::CpuFactReader = savedCpu;
    // Drops any fixed uptime a test installed, so the next test does not inherit it.
    SystemInfo::UpTimeSource = nullptr;
  }
  void Click(const std::string& name) {
    // Looks the action up by its object name. A missing name fails the assertion instead of
    // dereferencing null.
    QAction* a = f->MenuAction(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }
  // The text of the next PRIVMSG to Target that the peer receives after clicking Item.
  std::string Received(const std::string& item, const std::string& target = "") {
    // With no target given, the reply is expected in the fixture's channel.
    const std::string to = "PRIVMSG " + (target.empty() ? chan : target) + " :";
    // Counted before the click, so only lines that arrive after it are searched.
    const std::size_t from = peer.Lines().size();
    Click(item);
    // Gives up after 3000 ms and returns "<nothing>", which callers compare against.
    if (!peer.WaitFor(to, from, 3000)) return "<nothing>";
    const std::string line = peer.Find(to, from);
    // Cuts everything up to and including "PRIVMSG target :", leaving only the message text.
    return line.substr(line.find(to) + to.size());
  }
  // Sends a marker line and waits for it: whatever was sent before it has arrived then.
  std::vector<std::string> LinesUntilMarker(std::size_t from) {
    const std::string marker = Unique("marker");
    // Said through the channel's window, whichever tab is active, so the marker reaches the peer
    // even while the Status tab is shown.
    uCommon::SayToChannel(f->GetWindowIndex(rtl::LowerCase(chan), "Channel"), chan, Me, marker);
    EXPECT_TRUE(peer.WaitFor(marker, from));
    // The peer's lines after from, minus the last one, which is the marker. This relies on the
    // marker being the newest line when the wait ends.
    return {peer.Lines().begin() + static_cast<std::ptrdiff_t>(from), peer.Lines().end() - 1};
  }

  clienttest::ClientSession S;
  Tfrm_main* f = nullptr;
  std::string Me, chan;
  RawPeer peer{Unique("peer")};
  std::function<LibSysInfo::TCpuFacts()> savedCpu;
};

TEST_F(ReportsClientTest, MachineFactsReachThePeerExactly) {
  {
    // For this scope, memory facts are read from the fixture tree instead of the machine.
    platform::ScopedFactRoot root(Fixture("sysinfo/meminfo/big"));
    EXPECT_EQ(Received("MemoryLoad1"), B + "Memory Load:" + B + "25%");
    EXPECT_EQ(Received("PhysicalMemory1"), B + "RAM:" + B + " Used: 8193/32769MB");
  }
  // The count must match the processors the system reports online.
  EXPECT_EQ(Received("CPUCount1"), B + "CPU Count:" + B + " " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
  // Built from the fake reader: 2394 shown with two decimals gives "2.39Ghz".
  EXPECT_EQ(Received("ShowAll1"), B + "CPU:" + B + " Test CPU 3000, 2.39Ghz, 512 KB");
  {
    platform::ScopedFactRoot root(Fixture("sysinfo/mounts"));
    const std::string disks = Received("AllDisks1");
    // The fixture mounts must list the root as "[C:/] " first. The labelled mount must be followed
    // by its figures, after "] ".
    EXPECT_EQ(disks.rfind(B + "HD:" + B + " [C:/] ", 0), 0u) << disks;
    EXPECT_NE(disks.find("] ", disks.find("[G:MY STICK]")), std::string::npos) << disks;
  }
  struct Power {
    const char* tree;
    std::string life, charge, power;
  } trees[] = {
      {"ac_charging", " Unlimited (AC power)", " Charging", " Online"},
      {"discharging", " 149 mins (50%)", " Medium", " Offline"},
      {"none", " Unlimited (AC power)", " Not battery found", " Online"},
      {"mouse_only", " Unlimited (AC power)", " Not battery found", " Online"},
  };
  // Each tree is read on its own. A tree with no battery, or only a mouse battery, reports
  // unlimited life on AC.
  for (const auto& t : trees) {
    SCOPED_TRACE(t.tree);
    platform::ScopedFactRoot root(Fixture(std::string("sysinfo/power/") + t.tree));
    EXPECT_EQ(Received("LifeRemaining1"), B + "Battery Life:" + B + t.life);
    EXPECT_EQ(Received("ChargeStatus1"), B + "Battery Charged:" + B + t.charge);
    EXPECT_EQ(Received("PowerStatus1"), B + "Battery Power:" + B + t.power);
  }
  // 61000 ms is 61 s, which the summary shows as "1 minutes 1 seconds".
  SystemInfo::UpTimeSource = [] { return int64_t{61000}; };
  const std::string summary = Received("SystemInformation");
  // The summary's Connection field is whatever adapter the options dialog currently shows.
  const std::string adapter = options::frm_options->cmbAdapterLijst->Text();
  // OS name, build, memory figures and disk list vary by machine, so only their shape is matched.
  // CPU and uptime come from the fakes and are matched exactly.
  EXPECT_TRUE(std::regex_match(summary, std::regex("\x02OS: \x02[^\x02]+ \\(Build [0-9]*\\) \x02"
                                                   "CPU: \x02Test CPU 3000, 2.39Ghz \x02Memory: \x02[0-9]+/[0-9]+MB "
                                                   "\x02Uptime: \x02"
                                                   "1 minutes 1 seconds\x02HD:\x02[^\x02]* \x02"
                                                   "Connection:\x02 " +
                                                   adapter)))
      << summary;
  // Each reply went out once: the line in the tab is the own message.
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "<" + Me + "> " + summary);
}

TEST_F(ReportsClientTest, EveryComputerInfoItemPostsFromTheRealMachine) {
  // Puts the real reader back, so the CPU items are measured on this machine.
  SystemInfo::CpuFactReader = savedCpu;  // the real processor, measured
  // One manual traffic tick, before the bandwidth items are asked for their figures.
  f->TimerBandTimer();
  const char* items[] = {"SystemInformation",
                         "Version1",
                         "Username1",
                         "Installdate1",
                         "Name1",
                         "Clockspeed1",
                         "CPUCount1",
                         "ModelDetails1",
                         "Architechture1",
                         "L1Cache1",
                         "L2Cache1",
                         "L3Cache1",
                         "ShowAll1",
                         "MemoryLoad1",
                         "PhysicalMemory1",
                         "PagedMemory1",
                         "AllDisks1",
                         "otalSpace1",
                         "SystemUptime1",
                         "RecordUptime1",
                         "ConnectionInformation1",
                         "UpStreamUsage1",
                         "DownstreamUsage1",
                         "TotalBandwidthUsage",
                         "PeakBandwidthUsage1",
                         "AvarageBandwidthUseage1",
                         "LifeRemaining1",
                         "ChargeStatus1",
                         "PowerStatus1",
                         "PlayerPlaying1"};
  for (const char* item : items) {
    SCOPED_TRACE(item);
    // Cleared per item, so the install-date check sees only the boxes this click raised.
    S.Boxes().Clear();
    const std::string r = Received(item);
    // A root file system that keeps no birth time has no install date: nothing is posted and
    // no box is shown.
    if (std::string(item) == "Installdate1" && r == "<nothing>") {
      EXPECT_TRUE(S.Boxes().Texts().empty());
      continue;
    }
    // Every other item must post something: a single line that starts with a bold label.
    EXPECT_NE(r, "<nothing>");
    EXPECT_EQ(r.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(r[0], '\x02') << r;
  }
}

TEST_F(ReportsClientTest, PrivateTabWithAKeyGetsTheReplyEncrypted) {
  uCommon::OpenPMWindow(peer.Nick(), "", "");
  f->PageControl1->SetActivePageIndex(f->PageControl1->PageCount() - 1);
  // Windows are looked up by the lowercased nick. The key is then set directly on that window's
  // entry.
  const int32_t nr = f->GetWindowNr(rtl::LowerCase(peer.Nick()));
  ASSERT_GE(nr, 0);
  main_unit::ChatWindows[static_cast<std::size_t>(nr)]->Key = "sesame42";
  platform::ScopedFactRoot root(Fixture("sysinfo/meminfo/big"));
  const std::string wire = Received("PhysicalMemory1", peer.Nick());
  // The encrypted reply starts with "+OK ". Decrypting the rest with the same key gives back the
  // plain report.
  ASSERT_EQ(wire.rfind("+OK ", 0), 0u) << wire;
  EXPECT_EQ(ircblowfish::FishDecryptText(wire.substr(4), "sesame42"), B + "RAM:" + B + " Used: 8193/32769MB");
  // The key items act on the private tab as well.
  Click("ShowKey1");
  EXPECT_EQ(Unstamped(S.PMMemo(peer.Nick())).back(), "* Current set encryption key is: sesame42");
  Click("RemoveKey1");
  EXPECT_EQ(Unstamped(S.PMMemo(peer.Nick())).back(), "* Encryption key has now been removed");
  // With the key removed, the same item goes out in clear text again.
  EXPECT_EQ(Received("PhysicalMemory1", peer.Nick()), B + "RAM:" + B + " Used: 8193/32769MB");
}

TEST_F(ReportsClientTest, WithTheStatusTabActiveNothingIsSent) {
  // Page 0 is the Status tab. With it active, none of the eleven items below may post or add a
  // line there.
  f->PageControl1->SetActivePageIndex(0);
  const std::size_t from = peer.Lines().size();
  const std::size_t status = f->MemoStatus->Lines.Count();
  for (const char* item : {"MemoryLoad1", "CPUCount1", "SystemInformation", "SystemUptime1", "RecordUptime1",
                           "FileXfer1", "Gebruiktotaal1", "ShowKey1", "RemoveKey1", "PlayerPlaying1", "Trout1"})
    Click(item);
  // An empty list means nothing reached the peer before the marker.
  EXPECT_EQ(LinesUntilMarker(from), std::vector<std::string>{});
  EXPECT_EQ(f->MemoStatus->Lines.Count(), status);
}

TEST_F(ReportsClientTest, AwayEntryAndComingBack) {
  const std::string second = Unique("#u");
  ASSERT_TRUE(S.JoinChannel(second));
  ASSERT_TRUE(peer.Join(second));
  // Both nicks must be listed in the second channel before going away, so the away message is said
  // there too.
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList(second)).size() == 2; }));
  // The entry's three fields surface as the menu caption "Dinner", the reason "Having dinner" and
  // the nick suffix "food", as in Me^food.
  WriteSettings("[settings]\nnickname=" + Me + "\n[awayfunctie]\n1=Dinner,Having dinner,food\n");
  // Opening the menu twice lists the entry once, before "Reason".
  f->MemoMouseDown(Qt::RightButton, 5, 5);
  // A second right click must not add the entry again; the captions check below proves it.
  f->MemoMouseDown(Qt::RightButton, 5, 5);
  QStringList captions;
  for (QAction* a : f->Away1->actions()) captions << a->text();
  EXPECT_EQ(captions, (QStringList{"Dinner", "Reason"}));

  // The lines the client adds to the Status tab and to each channel tab from now on, without
  // their time stamps.
  std::vector<std::size_t> marks;
  const std::vector<TMemo*> memos{f->MemoStatus, S.ChannelMemo(chan), S.ChannelMemo(second)};
  // Remembers how many lines each of the three memos holds, so added(i) returns only what came
  // after.
  auto mark = [&] {
    marks.clear();
    for (TMemo* m : memos) marks.push_back(clienttest::MemoLines(m).size());
  };
  auto added = [&](std::size_t i) {
    const std::vector<std::string> all = clienttest::MemoLines(memos[i]);
    std::vector<std::string> r(all.begin() + static_cast<std::ptrdiff_t>(marks[i]), all.end());
    // Strips the "[hh:mm] " stamp from each new line.
    for (std::string& l : r) l = std::regex_replace(l, std::regex(R"(^\[\d\d:\d\d\] )"), "");
    return r;
  };

  const std::size_t from = peer.Lines().size();
  mark();
  f->Away1->actions().front()->trigger();
  // The NICK goes out after both PRIVMSGs, so once it has arrived the whole away sequence is in.
  ASSERT_TRUE(peer.WaitFor("NICK :" + Me + "^food", from));
  std::vector<std::string> got;
  for (std::size_t i = from; i < peer.Lines().size(); ++i) {
    const std::string& l = peer.Lines()[i];
    // Keeps only PRIVMSG and NICK lines and drops the source prefix before the first space.
    if (l.find("PRIVMSG") != std::string::npos || l.find(" NICK ") != std::string::npos)
      got.push_back(l.substr(l.find(' ') + 1));
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{"PRIVMSG " + chan + " :I'm away now: Having dinner",
                                      "PRIVMSG " + second + " :I'm away now: Having dinner", "NICK :" + Me + "^food"}));
  EXPECT_TRUE(main_unit::AwayActive);
  // The server's confirmation changes the nick and shows it once, as any own nick change: a
  // line in each channel and one in the Status tab for each of them.
  auto known = [&](const std::string& to) {
    return WaitUntil([&] {
      // Done once the channel record holds the new nick, which happens only after the server
      // confirms the change.
      const auto* rec = f->irc->Channels().Find(chan);
      return rec && rec->HasUser(to);
    });
  };
  auto shownOnce = [&](const std::string& said, const std::string& old, const std::string& now) {
    const std::string nickLine = "*N* " + old + " is now known as " + now;
    // The Status tab gets the same line twice, once for each of the two channels.
    EXPECT_EQ(added(0), (std::vector<std::string>{"* Your nick is now " + now, "* Your nick is now " + now}));
    for (std::size_t i : {1, 2}) {
      const std::vector<std::string> lines = added(i);
      // Exactly two new lines per channel: the own away or back message, then the nick change.
      ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
      EXPECT_EQ(lines[0].rfind("<" + old + "> " + said, 0), 0u) << lines[0];
      EXPECT_EQ(lines[1], nickLine);
    }
    for (const std::string& ch : {chan, second})
      EXPECT_EQ(ListItems(S.ChannelList(ch)), (std::vector<std::string>{"@" + now, peer.Nick()})) << ch;
    EXPECT_EQ(f->irc->IrcOptions.MyNick, now);
  };
  ASSERT_TRUE(known(Me + "^food"));
  shownOnce("I'm away now: Having dinner", Me, Me + "^food");

  // Away again while away: ignored, no second suffix.
  const std::size_t again = peer.Lines().size();
  // Opening the menu again keeps its entry current. Triggering it while AwayActive must send
  // nothing.
  f->MemoMouseDown(Qt::RightButton, 5, 5);
  f->Away1->actions().front()->trigger();
  EXPECT_EQ(LinesUntilMarker(again), std::vector<std::string>{});

  // Back 3725 seconds later.
  uCommon::Clock = [] { return clienttest::ClientSession::FixedNow() + 3725.0 / 86400; };
  const std::size_t back = peer.Lines().size();
  mark();
  Click("Awayoff1");
  ASSERT_TRUE(peer.WaitFor("NICK :" + Me, back));
  got.clear();
  for (std::size_t i = back; i < peer.Lines().size(); ++i) {
    const std::string& l = peer.Lines()[i];
    if (l.find("PRIVMSG") != std::string::npos || l.find(" NICK ") != std::string::npos)
      got.push_back(l.substr(0, l.find('!')) + " " + l.substr(l.find(' ') + 1));
  }
  const std::string from_ = ":" + Me + "^food ";
  const std::string text = " :I'm back from: Having dinner, Awaytime: 1hrs 2mins 5secs";
  EXPECT_EQ(got, (std::vector<std::string>{from_ + "PRIVMSG " + chan + text, from_ + "PRIVMSG " + second + text,
                                           from_ + "NICK :" + Me}));
  EXPECT_FALSE(main_unit::AwayActive);
  ASSERT_TRUE(known(Me));
  shownOnce("I'm back from: Having dinner", Me + "^food", Me);
}

TEST_F(ReportsClientTest, TypedAwayReasonAndKeyItemsUseTheInputDialog) {
  Click("Reason1");
  ASSERT_TRUE(msgdialog::kickmsg->isVisible());
  EXPECT_EQ(msgdialog::kickmsg->Label1->text(), "Reason:");
  // The CR and the LF each become a space, so the message reads "out  for lunch" with two spaces.
  msgdialog::kickmsg->ed_reason->SetText("out\r\nfor lunch");
  const std::size_t from = peer.Lines().size();
  msgdialog::kickmsg->btn_okClick();
  ASSERT_TRUE(peer.WaitFor("NICK :" + Me + "^Away", from));
  EXPECT_NE(peer.Find("PRIVMSG " + chan + " :I'm away now: out  for lunch", from), "");
  EXPECT_TRUE(main_unit::AwayActive);
  // While away the reason item does not open the dialog again.
  Click("Reason1");
  EXPECT_FALSE(msgdialog::kickmsg->isVisible());

  uCommon::OpenPMWindow(peer.Nick(), "", "");
  f->PageControl1->SetActivePageIndex(f->PageControl1->PageCount() - 1);
  Click("SetNewKey1");
  // The same dialog serves several purposes; MessageDialogMode records which one it was opened
  // for.
  EXPECT_EQ(msgdialog::MessageDialogMode, "EncryptionKey");
  EXPECT_EQ(msgdialog::kickmsg->Label1->text(), "Enter encryption key:");
  msgdialog::kickmsg->ed_reason->SetText("pmkey77");
  msgdialog::kickmsg->btn_okClick();
  Click("ShowKey1");
  EXPECT_EQ(Unstamped(S.PMMemo(peer.Nick())).back(), "* Current set encryption key is: pmkey77");
  Click("ManualDecrypt1");
  EXPECT_EQ(msgdialog::MessageDialogMode, "manualdecryption");
  EXPECT_EQ(msgdialog::kickmsg->Label1->text(), "Enter message to decrypt:");
  // Cancelled, so the dialog is not left open for later tests.
  msgdialog::kickmsg->btn_cancelClick();
}

TEST_F(ReportsClientTest, InformationMenuFollowsTheSettingsAndTabsStopBlinking) {
  QStringList top;
  for (QAction* a : f->pop_Info->actions()) top << a->text();
  EXPECT_EQ(top, (QStringList{"Away Script", "Meter", "Computer Info", "BlowFiSH encryption"}));
  ASSERT_GE(f->ComputerInfo1->actions().size(), 10);
  // The tenth item, at index 9, is the FileXfer action itself.
  EXPECT_EQ(f->ComputerInfo1->actions().at(9), f->FileXfer1);
  // A right click shows or hides the meter and FileXfer items by the settings; other values
  // leave them as they are.
  const std::pair<const char*, bool> cases[] = {{"0", false}, {"1", true}, {"yes", true}, {"0", false}, {"x", false}};
  for (const auto& [value, shown] : cases) {
    WriteSettings(std::string("[settings]\nusemeter=") + value + "\nusefilexfer=" + value + "\n");
    f->MemoMouseDown(Qt::RightButton, 1, 1);
    EXPECT_EQ(f->Meter1->menuAction()->isVisible(), shown) << value;
    EXPECT_EQ(f->FileXfer1->isVisible(), shown) << value;
  }
  // The left button opens nothing.
  bool popped = false;
  // Replaced to record whether a popup was asked for at all.
  f->PopupAtCursor = [&](QMenu*) { popped = true; };
  f->MemoMouseDown(Qt::LeftButton, 1, 1);
  EXPECT_FALSE(popped);
  f->MemoMouseDown(Qt::RightButton, 1, 1);
  EXPECT_TRUE(popped);

  // Changing to a blinking tab stops its blinking only.
  main_unit::HighlightedPages = {"0", "1", "2"};
  f->PageControl1->Pages(0)->SetHighlighted(true);
  f->PageControl1->SetActivePageIndex(0);
  f->PageControl1Change();
  EXPECT_EQ(main_unit::HighlightedPages, (std::vector<std::string>{"1", "2"}));
  EXPECT_FALSE(f->PageControl1->Pages(0)->Highlighted());

  // Ctrl+C copies the selection of the active tab's text and clears it.
  f->PageControl1->SetActivePageIndex(1);
  TMemo* memo = S.ChannelMemo(chan);
  memo->SelectAll();
  // Key code 3 is Ctrl+C. The handler leaves the key value unchanged, as checked below.
  int key = 3;
  f->MemoKeyPress(key);
  EXPECT_EQ(key, 3);
  EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("Now talking in " + chan), std::string::npos);
  EXPECT_EQ(memo->SelText(), "");
  // A second Ctrl+C, now with the selection cleared, leaves the clipboard empty.
  f->MemoKeyPress(key);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "");

  // A double click on a channel's text opens its status dialog; on the Status tab nothing.
  f->PageControl1->SetActivePageIndex(0);
  // On the Status tab a double click opens no status dialog.
  f->MemoDblClick();
  EXPECT_FALSE(chanstatus::frm_ChanStatus->isVisible());
  f->PageControl1->SetActivePageIndex(1);
  f->MemoDblClick();
  EXPECT_TRUE(chanstatus::frm_ChanStatus->isVisible());
  EXPECT_EQ(chanstatus::StatusChannel, chan);
  f->tbtn_aliases->click();
  EXPECT_TRUE(aliases::frm_aliases->isVisible());
}

TEST_F(ReportsClientTest, UptimeAndItsRecord) {
  // 90061000 ms is 90061 s: 86400 + 3600 + 60 + 1, which reads "1 days 1 hours 1 minutes 1
  // seconds". This becomes the stored record.
  SystemInfo::UpTimeSource = [] { return int64_t{90061000}; };
  EXPECT_EQ(Received("SystemUptime1"), B + "Uptime:" + B + " 1 days 1 hours 1 minutes 1 seconds");
  const std::string written = clienttest::ClientSession::ReadFile("settings.qcf");
  EXPECT_NE(written.find("UptimeRecord=90061000\n"), std::string::npos) << written;
  EXPECT_NE(written.find("UptimeRecordDate=Thursday, March 05, 2026 - 14:07:09"), std::string::npos) << written;
  // An equal uptime leaves the file as it is, byte for byte; a smaller one too.
  uCommon::Clock = [] { return clienttest::ClientSession::FixedNow() + 1; };
  Received("SystemUptime1");
  SystemInfo::UpTimeSource = [] { return int64_t{5000}; };
  EXPECT_EQ(Received("SystemUptime1"), B + "Uptime:" + B + " 5 seconds");
  EXPECT_EQ(clienttest::ClientSession::ReadFile("settings.qcf"), written);
  EXPECT_EQ(
      Received("RecordUptime1"),
      B + "Record Uptime:" + B + " 1 days 1 hours 1 minutes 1 seconds set on Thursday, March 05, 2026 - 14:07:09");
  // A record beyond 32 bits of milliseconds, rewritten in place with its 15 digits.
  SystemInfo::UpTimeSource = [] { return int64_t{123456789012345}; };
  Received("SystemUptime1");
  const std::string big = clienttest::ClientSession::ReadFile("settings.qcf");
  // The record line is rewritten in place, right after the nickname line written in SetUp.
  EXPECT_NE(big.find("nickname=" + Me + "\nUptimeRecord=123456789012345\n"), std::string::npos) << big;
  // 3000000000 ms is 3000000 s: 34 days, 17 h, 20 min and 0 s. That shows as 4 weeks 6 days 17
  // hours 20 minutes with an empty seconds part. With no date key the date reads "Not set yet".
  WriteSettings("[settings]\nUptimeRecord=3000000000\n");
  EXPECT_EQ(Received("RecordUptime1"),
            B + "Record Uptime:" + B + " 4 weeks 6 days 17 hours 20 minutes  set on Not set yet");
  // An empty settings file leaves no record at all.
  WriteSettings("");
  EXPECT_EQ(Received("RecordUptime1"), B + "Record Uptime:" + B + " 1 seconds set on Not set yet");
}

TEST_F(ReportsClientTest, MeterAndFileXferFiles) {
  const std::string meter = Fixture("client/reports/dumeter.csv");
  const std::string stats = Fixture("client/reports/filexfer.ini");
  // Both reports are switched on and pointed at fixture files, so all three items post their
  // figures.
  WriteSettings("[settings]\nusemeter=1\nmeterpath=" + meter + "\nusefilexfer=1\nfilexferpath=" + stats + "\n");
  EXPECT_EQ(Received("Gebruiktotaal1"), B + "DU-Meter:" + B +
                                            " I have downloaded 3.5GB and uploaded 3.5MB (Total: 3.5GB) Since: "
                                            "01-03- 2026 " +
                                            B + "Records:" + B + " Up: 2MB (03-03-2026) Down: 2GB (02-03-2026)");
  EXPECT_EQ(Received("Gebruikgisteren1"),
            "I downloaded " + B + "1.5KB" + B + " and uploaded " + B + "1KB" + B + " yesterday");
  EXPECT_EQ(Received("FileXfer1"), "FileXfer stats: Total: 1GB down, 0B up, 1GB total");

  // Missing files and a meter that is off: the error stays in the tab, nothing is sent.
  const std::size_t from = peer.Lines().size();
  // The meter is off and the FileXfer file is missing. Each error line lands in the channel tab
  // only.
  WriteSettings("[settings]\nusemeter=0\nmeterpath=" + meter + "\nfilexferpath=/nonexistent/stats.ini\n");
  Click("Gebruiktotaal1");
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), B + "Error:" + B + " Meter script not activated!");
  Click("FileXfer1");
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "Error: FileXfer statsfile not found!");
  // The meter path names a directory, not a log file, so "Meter logfile not found!" is shown.
  WriteSettings("[settings]\nusemeter=1\nmeterpath=" + S.WorkDir() + "\n");
  Click("Gebruikgisteren1");
  EXPECT_EQ(Unstamped(S.ChannelMemo(chan)).back(), "Error: Meter logfile not found!");
  // A log line whose numbers are not numbers ends the report in the error box; words that the
  // C library would take for a number are none either.
  WriteSettings("[settings]\nusemeter=1\nmeterpath=" + S.WorkDir() + "/bad.csv\n");
  // Six bad values for the second log line. Each must raise one box that quotes the value, for
  // both meter items.
  for (const std::string bad : {"lots", "nan", "inf", "-Infinity", "0x10", ""}) {
    // Only the second line is bad; the first holds plain numbers.
    std::ofstream("bad.csv") << "01-03-2026,100,200,x\n02-03-2026," << bad << ",5,y\n";
    for (const char* item : {"Gebruiktotaal1", "Gebruikgisteren1"}) {
      S.Boxes().Clear();
      Click(item);
      EXPECT_EQ(S.Boxes().Texts(), std::vector<std::string>{"'" + bad + "' is not a valid floating point value."})
          << item << " " << bad;
    }
  }
  // None of the refused reports, nor any error, reached the peer.
  EXPECT_EQ(LinesUntilMarker(from), std::vector<std::string>{});
}

TEST_F(ReportsClientTest, SlapAndArtLines) {
  TListBox* nicks = S.ChannelList(chan);
  // Without a selected nick nothing happens.
  std::size_t from = peer.Lines().size();
  // No nick is selected yet, so neither item may send anything.
  Click("Trout1");
  Click("FckYou1");
  EXPECT_EQ(LinesUntilMarker(from), std::vector<std::string>{});

  // The list as the names reply fills it: the operator's entry carries its mark.
  for (const std::string& n : {"@" + Me, peer.Nick()})
    if (nicks->FindExact(n) < 0) nicks->Add(n);
  const auto items = clienttest::ListItems(nicks);
  const int own = static_cast<int>(std::find(items.begin(), items.end(), "@" + Me) - items.begin());
  const int other = static_cast<int>(std::find(items.begin(), items.end(), peer.Nick()) - items.begin());
  ASSERT_LT(own, nicks->Count());
  ASSERT_LT(other, nicks->Count());
  // The own entry is selected. The chair line names Me without the "@" mark.
  nicks->SetItemIndex(own);
  // clang-format off
  EXPECT_EQ(Received("Chair1"), "\x01" "ACTION slaps " + Me + " around a bit with a chair\x01");
  nicks->SetItemIndex(other);
  EXPECT_EQ(Received("Trout1"), "\x01" "ACTION slaps " + peer.Nick() + " around a bit with a trout\x01");
  EXPECT_EQ(Received("StealCookies1"), "\x01" "ACTION steals " + peer.Nick() + "'s cookies. mwahaha!\x01");
  // clang-format on

  from = peer.Lines().size();
  // This item sends several lines, so they are all gathered up to the marker.
  Click("FckYou1");
  const auto lines = LinesUntilMarker(from);
  std::vector<std::string> texts;
  // Keeps only the text after " :" on each received line.
  for (const auto& l : lines) texts.push_back(l.substr(l.find(" :") + 2));
  const std::vector<std::string> art = {
      "------------/\xAF/)",
      "-----------/\xAF.//",
      "----------/..//",
      std::string("\x2D\x2D\x2D\x2D\x2F\xB4\xAF\x60\x2F\x27\x20\x2F\xB4\x60\x5C"),
      "---/ '/ / / /\xA8/\xAF\\---- FUCK YOU " + peer.Nick(),
      "--( '( \xB4 \xB4 \xAF\\/'' )",
      "---\\_______/",
  };
  // All seven lines must arrive, in this order and byte for byte.
  EXPECT_EQ(texts, art);
}

TEST_F(ReportsClientTest, TrafficFiguresAfterTicks) {
  ASSERT_TRUE(main_unit::AdaptersListed);
  ASSERT_TRUE(f->TimerBand->Enabled());
  // Read first, because the real timer may already have ticked. Only the two manual ticks are
  // counted from here.
  const int before = main_unit::TrafficTicks;  // the timer itself may have ticked already
  f->TimerBandTimer();
  f->TimerBandTimer();
  EXPECT_EQ(main_unit::TrafficTicks, before + 2);
  const std::string r = Received("TotalBandwidthUsage");
  // clang-format off
  EXPECT_TRUE(std::regex_match(r, std::regex("\x02" "Downstream:\x02 [0-9]+\\.[0-9]{2} [KMG]?Bytes/s\\. "
                                             "\x02Upstream:\x02 [0-9]+\\.[0-9]{2} [KMG]?Bytes/s\\.")))
      << r;
  // clang-format on
  EXPECT_EQ(Received("ConnectionInformation1"),
            B + "Connection:" + B + " " + options::frm_options->cmbAdapterLijst->Text());
}

// A machine with a loopback, a wired and a wireless adapter, whose default route goes through
// the wireless one, seen by a client with a fresh config.
class ReportsOnANetworkTest : public ReportsClientTest {
 protected:
  // Builds fake adapter and route files before the base SetUp, so the client starts up listing
  // these adapters and not the machine's.
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path root = Tree.path().toStdString();
    int index = 0;
    // Three adapters with ifindex 1 to 3, in this order. Each has zeroed rx and tx byte counters.
    for (const auto& [name, type] : {std::pair{"lo", 772}, {"eth0", 1}, {"wlan0", 1}}) {
      const fs::path d = root / "sys/class/net" / name;
      fs::create_directories(d / "statistics");
      std::ofstream(d / "ifindex") << ++index << "\n";
      std::ofstream(d / "type") << type << "\n";
      std::ofstream(d / "statistics/rx_bytes") << "0\n";
      std::ofstream(d / "statistics/tx_bytes") << "0\n";
    }
    fs::create_directories(root / "proc/net");
    // A single route, through wlan0, whose destination and mask are both 00000000, making it the
    // default route.
    std::ofstream(root / "proc/net/route")
        << "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
           "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    // Held in an optional so the root can be built once the temporary path is known. It lives for
    // the whole test.
    Root.emplace(root.string());
    ReportsClientTest::SetUp();
  }

  QTemporaryDir Tree;
  std::optional<platform::ScopedFactRoot> Root;
};

TEST_F(ReportsOnANetworkTest, TheConnectionReportNamesTheAdapterOfTheDefaultRoute) {
  TComboBox* list = options::frm_options->cmbAdapterLijst;
  ASSERT_EQ(list->Count(), 3);
  std::vector<std::string> listed;
  for (int i = 0; i < list->Count(); ++i) listed.push_back(list->itemText(i).toStdString());
  // The adapter of the default route is listed first, then eth0 and lo.
  EXPECT_EQ(listed, (std::vector<std::string>{"wlan0", "eth0", "lo"}));
  // The connection report names the default-route adapter, which the fresh config has selected.
  EXPECT_EQ(Received("ConnectionInformation1"), B + "Connection:" + B + " wlan0");
}

}  // namespace
