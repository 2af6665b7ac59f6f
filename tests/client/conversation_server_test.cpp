// Conversations end to end: the real main window connected to ngircd, raw-socket peers that
// talk to it, and the tab lines, nick lists, log bytes and wire lines that result.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "platform/rtl.h"
#include "support/client/ClientHarness.h"

namespace {

using clienttest::ListItems;
using clienttest::RawPeer;
using clienttest::Unique;
using clienttest::Unstamped;
using clienttest::WaitUntil;
using Lines = std::vector<std::string>;

// "ident@host" of a peer as the server shows it, read from its own JOIN.
std::string AddressOf(const RawPeer& p) {
  const std::string join = p.Find(":" + p.Nick() + "!");
  const auto bang = join.find('!'), blank = join.find(' ');
  return bang == std::string::npos || blank == std::string::npos ? std::string()
                                                                 : join.substr(bang + 1, blank - bang - 1);
}

// The log form of lines: each with the fixed time stamp (unless it is empty or a header) and CR LF.
std::string LogOf(const Lines& lines) {
  std::string r;
  for (const auto& l : lines) r += l + "\r\n";
  return r;
}

class ConversationServerTest : public clienttest::ConnectedClientTest {
 protected:
  ConversationServerTest() : ConnectedClientTest("quibo") {}
  // Waits until the memo's last line (time stamp taken off) is Line.
  bool Shows(const TMemo* m, const std::string& Line) {
    return WaitUntil([&] { return m && m->Lines.Count() > 0 && Unstamped(m).back() == Line; });
  }
  bool Connected(std::initializer_list<RawPeer*> peers) {
    for (RawPeer* p : peers)
      if (!p->Connect()) return false;
    return true;
  }
};

TEST_F(ConversationServerTest, APeersMessagesAndEventsLandInTheirTabsListsAndLogs) {
  const std::string chan = Unique("#conv");
  ASSERT_TRUE(S.JoinChannel(chan));
  TMemo* memo = S.ChannelMemo(chan);
  TListBox* nicks = S.ChannelList(chan);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), chan);
  RawPeer amy(Unique("amy")), bob(Unique("bob")), cat(Unique("cat")), dan(Unique("dan"));
  ASSERT_TRUE(Connected({&amy, &bob, &cat, &dan}));

  Lines expected{"[14:07] *J* Now talking in " + chan};
  auto expect = [&](const std::string& line) {
    EXPECT_TRUE(Shows(memo, line)) << "waiting for: " << line << "\nlast: " << Unstamped(memo).back();
    expected.push_back("[14:07] " + line);
  };
  for (RawPeer* p : {&cat, &amy, &bob}) {
    ASSERT_TRUE(p->Join(chan));
    expect("*J* " + p->Nick() + " (" + AddressOf(*p) + ") has joined " + chan);
  }
  EXPECT_EQ(ListItems(nicks), (Lines{"@" + Me, amy.Nick(), bob.Nick(), cat.Nick()}));

  amy.Send("PRIVMSG " + chan + " :hello all");
  expect("<" + amy.Nick() + "> hello all");
  amy.Send("PRIVMSG " + chan + " :\1ACTION waves\1");
  expect("*A* " + amy.Nick() + " waves");
  amy.Send("NOTICE " + Me + " :x");  // shown in the active channel tab, never logged
  EXPECT_TRUE(Shows(memo, "***" + amy.Nick() + "*** x"));

  bob.Send("PART " + chan + " :off to #other for a while");
  expect("*P* " + bob.Nick() + " (" + AddressOf(bob) + ") has left " + chan + " (off to #other for a while)");
  EXPECT_EQ(ListItems(nicks), (Lines{"@" + Me, amy.Nick(), cat.Nick()}));

  const std::size_t mark = amy.Lines().size();
  f->irc->Quote("MODE " + chan + " +o " + amy.Nick());
  ASSERT_TRUE(amy.WaitFor(" MODE " + chan, mark));
  expect("*M* " + Me + " sets mode: +o " + amy.Nick());
  amy.Send("KICK " + chan + " " + cat.Nick() + " :spam");
  expect("*K* " + cat.Nick() + " was kicked by " + amy.Nick() + "(spam)");
  EXPECT_EQ(ListItems(nicks), (Lines{"@" + amy.Nick(), "@" + Me}));

  cat.Join(chan);
  expect("*J* " + cat.Nick() + " (" + AddressOf(cat) + ") has joined " + chan);
  const std::string renamed = amy.Nick() + "x";
  amy.Send("NICK " + renamed);
  expect("*N* " + amy.Nick() + " is now known as " + renamed);
  EXPECT_EQ(ListItems(nicks), (Lines{"@" + renamed, "@" + Me, cat.Nick()}));

  cat.Quit("gone fishing");
  expect("*Q* " + cat.Nick() + " (" + AddressOf(cat) + ") Quit (\"gone fishing\")");  // ngircd quotes it
  EXPECT_EQ(ListItems(nicks), (Lines{"@" + renamed, "@" + Me}));
  EXPECT_EQ(S.ReadLog(chan), LogOf(expected));

  // A private message opens its own tab (marked, not made active) and starts its log.
  dan.Send("PRIVMSG " + Me + " :psst");
  ASSERT_TRUE(WaitUntil([&] { return S.PMMemo(dan.Nick()) != nullptr; }));
  TMemo* pm = S.PMMemo(dan.Nick());
  EXPECT_TRUE(Shows(pm, "<" + dan.Nick() + "> psst"));
  EXPECT_EQ(S.Captions(), (Lines{"Status", chan, dan.Nick()}));
  EXPECT_EQ(f->PageControl1->ActivePage()->Caption(), chan);
  EXPECT_EQ(main_unit::HighlightedPages, Lines{"2"});
  dan.Send("PRIVMSG " + Me + " :\1ACTION nods\1");
  EXPECT_TRUE(Shows(pm, "*A* " + dan.Nick() + " nods"));
  dan.Send("PRIVMSG " + Me + " :again");
  EXPECT_TRUE(Shows(pm, "<" + dan.Nick() + "> again"));
  EXPECT_EQ(Unstamped(pm), (Lines{"PM'ing with " + dan.Nick(), "<" + dan.Nick() + "> psst",
                                  "*A* " + dan.Nick() + " nods", "<" + dan.Nick() + "> again"}));
  EXPECT_EQ(S.ReadLog(dan.Nick()),
            LogOf({"", "Starting new session @ Mar 05 - 2:07 pm - 14:07:09", "[14:07] <" + dan.Nick() + "> psst",
                   "[14:07] *A* " + dan.Nick() + " nods", "[14:07] <" + dan.Nick() + "> again"}));
}

// A peer who changes only the letter case of its nick, and a channel the server names in
// another case than the user typed: one tab and one log file each.
TEST_F(ConversationServerTest, OneTabAndOneLogWhateverTheLetterCase) {
  const std::string chan = Unique("#CaseRoom");
  RawPeer bob(Unique("bob"));
  ASSERT_TRUE(Connected({&bob}));
  ASSERT_TRUE(bob.Join(chan));  // the server keeps the name as bob made it
  const std::string typed = rtl::LowerCase(chan);
  ASSERT_TRUE(S.JoinChannel(typed));
  ASSERT_TRUE(WaitUntil([&] { return ListItems(S.ChannelList(typed)).size() == 2; }));

  bob.Send("PRIVMSG " + Me + " :first");
  ASSERT_TRUE(WaitUntil([&] { return S.PMMemo(bob.Nick()) != nullptr; }));
  ASSERT_TRUE(Shows(S.PMMemo(bob.Nick()), "<" + bob.Nick() + "> first"));
  const std::string upper = rtl::UpperCase(bob.Nick());
  bob.Send("NICK " + upper);
  ASSERT_TRUE(Shows(S.ChannelMemo(typed), "*N* " + bob.Nick() + " is now known as " + upper));
  bob.Send("PRIVMSG " + Me + " :second");
  ASSERT_TRUE(Shows(S.PMMemo(upper), "<" + upper + "> second"));
  bob.Send("PRIVMSG " + chan + " :in the room");
  ASSERT_TRUE(Shows(S.ChannelMemo(chan), "<" + upper + "> in the room"));

  EXPECT_EQ(S.Captions(), (Lines{"Status", typed, upper}));
  const std::string pmLog = S.ReadLog(bob.Nick());
  EXPECT_NE(pmLog.find("[14:07] <" + bob.Nick() + "> first\r\n[14:07] <" + upper + "> second\r\n"), std::string::npos)
      << pmLog;
  EXPECT_NE(S.ReadLog(chan).find("[14:07] <" + upper + "> in the room\r\n"), std::string::npos);
  // One file each, under the folded name.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(S.LogsDir())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (Lines{typed + "-03-2026.log", rtl::LowerCase(bob.Nick()) + "-03-2026.log"}));
}

TEST_F(ConversationServerTest, FishTextIsShownAndLoggedPlainAndOwnWordsTravelAsOneLine) {
  const std::string chan = Unique("#fish");
  const std::string key = "sesame-key";
  ASSERT_TRUE(S.JoinChannel(chan));
  RawPeer fay(Unique("fay"));
  ASSERT_TRUE(fay.Connect());
  ASSERT_TRUE(fay.Join(chan));
  TMemo* memo = S.ChannelMemo(chan);
  ASSERT_TRUE(Shows(memo, "*J* " + fay.Nick() + " (" + AddressOf(fay) + ") has joined " + chan));
  main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(rtl::LowerCase(chan)))]->Key = key;

  const std::string fayLine = "<" + fay.Nick() + "> ";
  fay.Send("PRIVMSG " + chan + " :+OK " + ircblowfish::FishEncrypt("fish says hi", key));
  EXPECT_TRUE(Shows(memo, fayLine + "fish says hi"));
  // Decrypted CR LF and NUL cannot make a second line or reach the log.
  fay.Send("PRIVMSG " + chan + " :+OK " + ircblowfish::FishEncrypt(std::string("one\r\nforged\0hidden", 18), key));
  EXPECT_TRUE(Shows(memo, fayLine + "one  forged"));

  // Own words: CR and LF become blanks and NUL goes, in the tab, the log and on the wire.
  const std::size_t mark = fay.Lines().size();
  const int32_t idx = f->GetWindowIndex(rtl::LowerCase(chan), "Channel");
  uCommon::SayToChannel(idx, chan, Me, std::string("secret\nwords\0!", 14));
  ASSERT_TRUE(fay.WaitFor("PRIVMSG " + chan + " :+OK ", mark));
  const std::string wire = fay.Find("PRIVMSG " + chan + " :+OK ", mark);
  EXPECT_EQ(ircblowfish::FishDecryptText(wire.substr(wire.find(":+OK ") + 5), key), "secret words!");
  EXPECT_EQ(Unstamped(memo).back(), "<" + Me + "> secret words!");
  main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(rtl::LowerCase(chan)))]->Key.clear();
  uCommon::SayToChannel(idx, chan, Me, "plain\r\ntext");
  ASSERT_TRUE(fay.WaitFor("PRIVMSG " + chan + " :plain  text", mark));
  // Without a key a "+OK" text is shown as it came.
  fay.Send("PRIVMSG " + chan + " :+OK notfish");
  EXPECT_TRUE(Shows(memo, fayLine + "+OK notfish"));

  const std::string log = S.ReadLog(chan);
  EXPECT_EQ(log.find('\0'), std::string::npos);
  EXPECT_NE(log.find("[14:07] " + fayLine + "fish says hi\r\n[14:07] " + fayLine + "one  forged\r\n[14:07] <" + Me +
                     "> secret words!\r\n[14:07] <" + Me + "> plain  text\r\n"),
            std::string::npos)
      << log;

  // A private conversation with a key: the peer's text decrypted, own words encrypted.
  fay.Send("PRIVMSG " + Me + " :hello");
  ASSERT_TRUE(WaitUntil([&] { return S.PMMemo(fay.Nick()) != nullptr; }));
  main_unit::ChatWindows[static_cast<std::size_t>(f->GetWindowNr(rtl::LowerCase(fay.Nick())))]->Key = key;
  fay.Send("PRIVMSG " + Me + " :+OK " + ircblowfish::FishEncrypt("in private", key));
  EXPECT_TRUE(Shows(S.PMMemo(fay.Nick()), fayLine + "in private"));
  const std::size_t mark2 = fay.Lines().size();
  uCommon::SayToPM(f->GetWindowIndex(rtl::LowerCase(fay.Nick()), "PM"), fay.Nick(), Me, "back at you");
  ASSERT_TRUE(fay.WaitFor("PRIVMSG " + fay.Nick() + " :+OK ", mark2));
  const std::string pmWire = fay.Find("PRIVMSG " + fay.Nick() + " :+OK ", mark2);
  EXPECT_EQ(ircblowfish::FishDecryptText(pmWire.substr(pmWire.find(":+OK ") + 5), key), "back at you");
  EXPECT_NE(S.ReadLog(fay.Nick()).find("[14:07] " + fayLine + "in private\r\n[14:07] <" + Me + "> back at you\r\n"),
            std::string::npos);
}

TEST_F(ConversationServerTest, ChannelNamesWithSlashesKeepTheirOwnLogsInsideTheLogFolder) {
  // "#x/y" and "#x_y" are two channels: each has its own log file.
  const std::string chan = Unique("#a/../../x");
  std::string twin = chan;
  std::replace(twin.begin(), twin.end(), '/', '_');
  RawPeer gil(Unique("gil"));
  ASSERT_TRUE(gil.Connect());
  for (const std::string& c : {chan, twin}) {
    ASSERT_TRUE(S.JoinChannel(c)) << clienttest::ServerLog();
    ASSERT_TRUE(gil.Join(c));
    gil.Send("PRIVMSG " + c + " :hi " + c);
    ASSERT_TRUE(Shows(S.ChannelMemo(c), "<" + gil.Nick() + "> hi " + c));
  }
  uCommon::FlushLogs();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(S.WorkDir()))
    if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), S.WorkDir()).string());
  std::sort(files.begin(), files.end());
  Lines expected{"data/logs/" + uCommon::LogNameStem(chan) + "-03-2026.log",
                 "data/logs/" + uCommon::LogNameStem(twin) + "-03-2026.log"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  EXPECT_EQ(uCommon::LogNameStem(chan).find('/'), std::string::npos);
  for (const std::string& c : {chan, twin}) {
    const std::string log = S.ReadLog(c);
    EXPECT_NE(log.find("> hi " + c + "\r\n"), std::string::npos) << c << "\n" << log;
    EXPECT_EQ(log.find("> hi " + (c == chan ? twin : chan) + "\r\n"), std::string::npos) << c << "\n" << log;
  }
}

// The log folder made unwritable the way the running user cannot get around: the immutable
// flag for root, the mode bits for everybody else. Undone on destruction.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(const std::string& path) : FPath(path) {
    if (geteuid() == 0) {
      FFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      int flags = 0;
      FOk = FFd >= 0 && ioctl(FFd, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags |= FS_IMMUTABLE_FL, ioctl(FFd, FS_IOC_SETFLAGS, &flags) == 0);
    } else {
      FOk = chmod(path.c_str(), 0500) == 0;
    }
  }
  ~UnwritableFolder() {
    if (FFd >= 0) {
      int flags = 0;
      if (ioctl(FFd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(FFd, FS_IOC_SETFLAGS, &flags);
      }
      close(FFd);
    }
    chmod(FPath.c_str(), 0700);
  }
  bool Ok() const { return FOk; }

 private:
  std::string FPath;
  int FFd = -1;
  bool FOk = false;
};

// No file of this process grows while the object lives: a write past the end fails (EFBIG) as
// it would on a full disk. Undone on destruction.
class NoRoomInFiles {
 public:
  NoRoomInFiles() {
    FOk = getrlimit(RLIMIT_FSIZE, &FOld) == 0;
    FOldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit none = FOld;
    none.rlim_cur = 0;
    FOk = FOk && setrlimit(RLIMIT_FSIZE, &none) == 0;
  }
  ~NoRoomInFiles() {
    setrlimit(RLIMIT_FSIZE, &FOld);
    signal(SIGXFSZ, FOldSignal);
  }
  bool Ok() const { return FOk; }

 private:
  rlimit FOld{};
  sighandler_t FOldSignal = SIG_DFL;
  bool FOk = false;
};

TEST_F(ConversationServerTest, AFailingLogShowsAndSendsEveryLineAndIsReportedOnce) {
  for (const bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "read-only folder");
    const std::string chan = Unique("#nolog");
    std::unique_ptr<UnwritableFolder> readOnly;
    std::unique_ptr<NoRoomInFiles> full;
    if (fullDisk) {
      full = std::make_unique<NoRoomInFiles>();
      ASSERT_TRUE(full->Ok());
    } else {
      readOnly = std::make_unique<UnwritableFolder>(S.LogsDir());
      ASSERT_TRUE(readOnly->Ok());
    }
    f->MemoStatus->Lines.Clear();
    ASSERT_TRUE(S.JoinChannel(chan));
    RawPeer hal(Unique("hal"));
    ASSERT_TRUE(hal.Connect());
    ASSERT_TRUE(hal.Join(chan));
    TMemo* memo = S.ChannelMemo(chan);
    const int32_t idx = f->GetWindowIndex(rtl::LowerCase(chan), "Channel");
    for (int i = 0; i < 3; ++i) {
      hal.Send("PRIVMSG " + chan + " :line " + std::to_string(i));
      EXPECT_TRUE(Shows(memo, "<" + hal.Nick() + "> line " + std::to_string(i)));
      const std::size_t mark = hal.Lines().size();
      uCommon::SayToChannel(idx, chan, Me, "reply " + std::to_string(i));
      EXPECT_TRUE(hal.WaitFor("PRIVMSG " + chan + " :reply " + std::to_string(i), mark));
      EXPECT_EQ(Unstamped(memo).back(), "<" + Me + "> reply " + std::to_string(i));
    }
    uCommon::FlushLogs();
    int reports = 0;
    for (const auto& l : clienttest::MemoLines(f->MemoStatus))
      reports += l.find("*** Cannot write the log file " + S.LogsDir()) != std::string::npos;
    EXPECT_EQ(reports, 1) << f->MemoStatus->Lines.Text();
    uCommon::CloseActiveWindow(chan);
    hal.Quit("done");
    // Once the folder takes lines again they are written, and a new failure is told again.
    readOnly.reset();
    full.reset();
    uCommon::WriteToLog("fine.log", "ok");
    uCommon::FlushLogs();
  }
  EXPECT_EQ(clienttest::ClientSession::ReadFile(S.LogsDir() + "fine.log"), "ok\r\nok\r\n");
}

}  // namespace
