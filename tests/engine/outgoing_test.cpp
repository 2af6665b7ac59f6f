// Outgoing lines: text split to fit one protocol line as the server relays it, the length
// limit of a raw line, and the pacing of what the component sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/TambleCommon.h"
#include "engine/ircblowfish.h"
#include "engine/tamble.h"
#include "support/TestPeers.h"

namespace {

using tamble::TTamble;
using Parts = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(OutgoingText, SplitsAtABlankInTheLastQuarterElseBetweenCharacters) {
  struct Case {
    const char* name;
    std::string text;
    Parts parts;
  };
  const std::vector<Case> cases{
      {"fits", "short", {"short"}},
      {"empty", "", {""}},
      {"exactly the room", "abcdefgh", {"abcdefgh"}},
      {"blank in the last quarter", "abcdef gh", {"abcdef", "gh"}},
      {"blank at the room's end", "abcdefgh ij", {"abcdefgh", "ij"}},
      {"blank too early", "ab defghijk", {"ab defgh", "ijk"}},
      {"two-byte character at the end", "abcdefg\xc3\xa9", {"abcdefg", "\xc3\xa9"}},
      {"three-byte character", "abcdef\xe2\x82\xac!", {"abcdef", "\xe2\x82\xac!"}},
      {"four-byte character", "abcde\xf0\x9f\x98\x80xyz", {"abcde", "\xf0\x9f\x98\x80xyz"}},
      {"Latin-1 text", std::string(9, '\xe9'), {std::string(8, '\xe9'), "\xe9"}},
      {"no UTF-8 at all", "a" + std::string(9, '\x80'), {"a" + std::string(7, '\x80'), std::string(2, '\x80')}},
      {"many parts", "aaaa bbbb cccc dddd", {"aaaa bbb", "b cccc", "dddd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TambleCommon::SplitText(c.text, 8), c.parts);
  }
  // A room smaller than the first character still moves on, a character at a time.
  EXPECT_EQ(TambleCommon::SplitText("\xe2\x82\xac\xe2\x82\xac", 2), (Parts{"\xe2\x82\xac", "\xe2\x82\xac"}));
}

TEST(OutgoingText, NoWordIsLostAndNoCharacterCut) {
  // Words of one to twelve characters, some of them two to four bytes long.
  const std::vector<std::string> chars{"a", "b", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "z"};
  unsigned seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const unsigned words = 1 + next() % 60;
    for (unsigned w = 0; w < words; ++w) {
      if (w) text += ' ';
      for (unsigned n = 1 + next() % 12; n > 0; --n) text += chars[next() % chars.size()];
    }
    const std::size_t room = 6 + next() % 90;
    SCOPED_TRACE("text " + text + " room " + std::to_string(room));
    std::size_t at = 0;
    for (const std::string& part : TambleCommon::SplitText(text, room)) {
      EXPECT_LE(part.size(), room);
      EXPECT_TRUE(ValidUtf8(part));
      ASSERT_EQ(text.compare(at, part.size(), part), 0);
      at += part.size();
      // Only the blank a part ends at is left out.
      if (at < text.size() && text[at] == ' ') ++at;
    }
    EXPECT_EQ(at, text.size());
  }
}

// A component whose outgoing lines are collected, with the time each went out.
struct Wire {
  TTamble irc;
  std::vector<std::string> lines;
  std::vector<Clock::time_point> times;
  std::vector<std::string> events;
  Wire() {
    testsupport::EnsureQtApp();
    irc.IrcOptions.MyNick = "me";
    irc.QuoteSink = [this](const std::string& l) {
      lines.push_back(l);
      times.push_back(Clock::now());
    };
    irc.OnLinesNotSent = [this](TObject*, int n) { events.push_back("not sent " + std::to_string(n)); };
    irc.SocketDisconnect = [this](TObject*) { events.push_back("disconnected"); };
  }
  void Pace(int IntervalMs) {
    irc.PacingOptions.Enabled = true;
    irc.PacingOptions.IntervalMs = IntervalMs;
  }
};

TEST(OutgoingText, ARawLineNeverPassesTheProtocolLimit) {
  Wire w;
  w.irc.Quote("TOPIC #c :" + std::string(600, 't'));
  // The euro sign would end at byte 511: the line ends before it.
  w.irc.Quote("TOPIC #c :" + std::string(499, 't') + "\xe2\x82\xac" + "tail");
  w.irc.Quote("TOPIC #c :" + std::string(500, 't'));
  ASSERT_EQ(w.lines.size(), 3u);
  EXPECT_EQ(w.lines[0], "TOPIC #c :" + std::string(500, 't') + "\r\n");
  EXPECT_EQ(w.lines[1], "TOPIC #c :" + std::string(499, 't') + "\r\n");
  EXPECT_EQ(w.lines[2], "TOPIC #c :" + std::string(500, 't') + "\r\n");
}

TEST(OutgoingText, TheRoomLeavesSpaceForTheOwnPrefixAsTheServerRelaysIt) {
  Wire w;
  // Unknown prefix: 100 bytes are kept for it.
  EXPECT_EQ(w.irc.RelayPrefixLength(), 100u);
  EXPECT_EQ(w.irc.TextRoom("PRIVMSG", "#chan"), 512u - 100 - std::string("PRIVMSG #chan :\r\n").size());

  // A relayed line filled to the room is exactly 512 bytes, with or without ACTION and FiSH;
  // eight bytes more (one FiSH block) would not fit.
  auto check = [&](const std::string& prefix) {
    const std::string key = "sesame";
    for (const std::string command : {"PRIVMSG", "NOTICE"}) {
      const std::string head = ":" + prefix + " " + command + " #chan :";
      std::size_t room = w.irc.TextRoom(command, "#chan");
      EXPECT_EQ((head + std::string(room, 'x') + "\r\n").size(), 512u) << command;
      room = w.irc.TextRoom(command, "#chan", true);
      EXPECT_EQ((head + "\1ACTION " + std::string(room, 'x') + "\1\r\n").size(), 512u) << command;
      for (const bool action : {false, true}) {
        room = w.irc.TextRoom(command, "#chan", action, true);
        auto relayed = [&](std::size_t n) {
          const std::string fish = "+OK " + ircblowfish::FishEncrypt(std::string(n, 'x'), key);
          return (head + (action ? "\1ACTION " + fish + "\1" : fish) + "\r\n").size();
        };
        EXPECT_LE(relayed(room), 512u) << command << action;
        EXPECT_GT(relayed(room + 8), 512u) << command << action;
      }
    }
  };
  // The welcome names the prefix.
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome to the Internet Relay Network me!~me@host.example");
  EXPECT_EQ(w.irc.RelayPrefixLength(), std::string(":me!~me@host.example ").size());
  check("me!~me@host.example");
  w.irc.HandleReceivedLine(":irc.test 376 me :End of MOTD");
  // An own JOIN shows the prefix as the server has it now.
  w.irc.HandleReceivedLine(":me!~me@a.much.longer.cloak.example JOIN :#chan");
  check("me!~me@a.much.longer.cloak.example");
  // A nick change keeps user and host with the new nick.
  w.irc.HandleReceivedLine(":me!~me@a.much.longer.cloak.example NICK :somebody");
  check("somebody!~me@a.much.longer.cloak.example");
  // A welcome that does not name it leaves the prefix unknown on a new connection.
  w.irc.OpenConnection(false);
  EXPECT_EQ(w.irc.RelayPrefixLength(), 100u);
  w.irc.HandleReceivedLine(":irc.test 001 somebody :Welcome to the network, somebody");
  EXPECT_EQ(w.irc.RelayPrefixLength(), 100u);
}

TEST(Pacing, FiveAtOnceThenOneLineAnIntervalInOrder) {
  constexpr int kInterval = 40;
  Wire w;
  // Off (a new component): everything goes at once.
  for (int i = 0; i < 20; ++i) w.irc.PrivateMessage("#c", "off " + std::to_string(i));
  EXPECT_EQ(w.lines.size(), 20u);
  w.lines.clear();
  w.times.clear();

  w.Pace(kInterval);
  for (int i = 0; i < 8; ++i) w.irc.PrivateMessage("#c", std::to_string(i));
  EXPECT_EQ(w.lines.size(), 5u);
  EXPECT_EQ(w.irc.WaitingLines(), 3);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return w.lines.size() == 8; }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w.lines[i], "PRIVMSG #c :" + std::to_string(i) + "\r\n");
  // The k'th line after the burst leaves no sooner than k intervals after the first.
  for (std::size_t k = 5; k < 8; ++k)
    EXPECT_GE(w.times[k] - w.times[0], std::chrono::milliseconds((k - 4) * kInterval - 1)) << k;

  // While nothing is sent the burst fills up again, and no further.
  testsupport::PumpFor(7 * kInterval);
  for (int i = 0; i < 7; ++i) w.irc.PrivateMessage("#c", "again " + std::to_string(i));
  EXPECT_EQ(w.lines.size(), 13u);
  EXPECT_EQ(w.irc.WaitingLines(), 2);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return w.lines.size() == 15; }));
  EXPECT_TRUE(w.events.empty());
}

TEST(Pacing, AnswersRegistrationAndQuitNeverWait) {
  Wire w;
  w.Pace(60000);  // nothing that waits moves during this test
  for (int i = 0; i < 7; ++i) w.irc.PrivateMessage("#c", std::to_string(i));
  ASSERT_EQ(w.lines.size(), 5u);
  // During registration: the PING answer and a new nick go ahead of the waiting lines.
  w.irc.HandleReceivedLine("PING :irc.test");
  w.irc.ChangeNick("other");
  EXPECT_THAT(std::vector<std::string>(w.lines.begin() + 5, w.lines.end()),
              testing::ElementsAre("PONG :irc.test\r\n", "Nick :other\r\n"));
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome");
  // Registered: a nick change waits its turn; a PING is still answered at once.
  w.irc.ChangeNick("third");
  w.irc.HandleReceivedLine("PING :again");
  EXPECT_EQ(w.lines.back(), "PONG again\r\n");
  EXPECT_EQ(w.irc.WaitingLines(), 3);
  // QUIT goes at once; what still waits will never go and is counted.
  w.irc.Quit("bye");
  EXPECT_EQ(w.lines.back(), "QUIT :bye\r\n");
  EXPECT_EQ(w.irc.WaitingLines(), 0);
  EXPECT_EQ(w.events, std::vector<std::string>{"not sent 3"});
  const std::size_t sent = w.lines.size();
  testsupport::PumpFor(50);
  EXPECT_EQ(w.lines.size(), sent);
}

TEST(Pacing, LinesWaitingWhenTheConnectionEndsAreDroppedAndCounted) {
  enum class End { PeerCloses, ForcedDisconnect, NewConnect };
  for (const End end : {End::PeerCloses, End::ForcedDisconnect, End::NewConnect}) {
    SCOPED_TRACE(static_cast<int>(end));
    Wire w;
    w.irc.QuoteSink = nullptr;
    w.Pace(60000);
    testsupport::LoopbackListener peer;
    w.irc.IrcOptions.ServerHost = "127.0.0.1";
    w.irc.IrcOptions.ServerPort = std::to_string(peer.Port());
    w.irc.Connect();
    int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return w.irc.IsConnected(); }));
    for (int i = 0; i < 8; ++i) w.irc.PrivateMessage("#c", "line " + std::to_string(i));
    std::string got;
    ASSERT_TRUE(testsupport::ReadUntil(fd, got, "PRIVMSG #c :line 4\r\n"));
    EXPECT_EQ(got.find("line 5"), std::string::npos);
    EXPECT_EQ(w.irc.WaitingLines(), 3);
    switch (end) {
      case End::PeerCloses:
        testsupport::CloseFd(fd);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !w.events.empty(); }));
        EXPECT_EQ(w.events, (std::vector<std::string>{"not sent 3", "disconnected"}));
        break;
      case End::ForcedDisconnect:
        w.irc.Disconnect(true, "");
        ASSERT_FALSE(w.events.empty());
        EXPECT_EQ(w.events.front(), "not sent 3");
        break;
      case End::NewConnect:
        w.irc.Connect();
        EXPECT_EQ(w.events, std::vector<std::string>{"not sent 3"});
        break;
    }
    testsupport::PumpFor(20);
    EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "not sent 3"), 1);
    EXPECT_EQ(w.irc.WaitingLines(), 0);
    testsupport::CloseFd(fd);
  }
}

// ---------------------------------------------------------------- the pace on its own clock

using std::chrono::milliseconds;

// A pacer on a clock of its own: the test moves the time and gives the pacer its turns.
struct ClockedPacer {
  tamble::TPacingOptions options;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  // Each delivered line with the time it went out.
  std::vector<std::pair<std::string, Clock::time_point>> sent;
  tamble::TSendPacer pacer{options, [this](const std::string& l) {
                             sent.emplace_back(l, now);
                             return true;
                           }};
  ClockedPacer() {
    testsupport::EnsureQtApp();
    options.Enabled = true;
    options.Clock = [this] { return now; };
  }
  // Moves the clock on by Ms in steps of 10 ms, with a turn of the pacer at each.
  void Run(int Ms) {
    for (int t = 0; t < Ms; t += 10) {
      now += milliseconds(10);
      pacer.Tick();
    }
  }
};

TEST(PacingClock, AnIdleBurstGoesFiveAtOnceThenOneEveryIntervalNeverSixWithinOne) {
  // When each of 20 lines goes, in intervals after they were sent.
  std::vector<int> userOnly{0, 0, 0, 0, 0};
  for (int k = 1; k <= 15; ++k) userOnly.push_back(k);
  struct Case {
    const char* name;
    std::function<void(ClockedPacer&)> before;  // what the pacer did before it stood idle
    int automatic;                              // of the 20 lines, how many are automatic
    std::vector<int> due;
  };
  const std::vector<Case> cases{
      {"fresh", [](ClockedPacer&) {}, 0, userOnly},
      {"one line, then idle for most of a burst's refill",
       [](ClockedPacer& p) {
         p.pacer.Send("early");
         p.Run(9500);
       },
       0, userOnly},
      {"a burst, then idle long enough to refill it",
       [](ClockedPacer& p) {
         for (int i = 0; i < 5; ++i) p.pacer.Send("early");
         p.Run(10100);
       },
       0, userOnly},
      {"two lines a second apart, then idle",
       [](ClockedPacer& p) {
         p.pacer.Send("early");
         p.Run(1000);
         p.pacer.Send("early");
         p.Run(7300);
       },
       0, userOnly},
      // Automatic lines go after the user's, and only while two lines of a burst are left for
      // the user.
      {"both lanes", [](ClockedPacer&) {}, 10, {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"automatic lines alone", [](ClockedPacer&) {}, 20, {0, 0, 0,  1,  2,  3,  4,  5,  6,  7,
                                                           8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
  };
  const milliseconds interval(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockedPacer p;
    c.before(p);
    const std::size_t from = p.sent.size();
    const Clock::time_point start = p.now;
    for (int i = 0; i < 20 - c.automatic; ++i) p.pacer.Send("user " + std::to_string(i));
    for (int i = 0; i < c.automatic; ++i) p.pacer.SendAutomatic("auto " + std::to_string(i), "", "");
    p.Run(40000);
    ASSERT_EQ(p.sent.size(), from + 20);
    for (std::size_t k = 0; k < 20; ++k) {
      const auto& [line, when] = p.sent[from + k];
      EXPECT_EQ(line.rfind(k < static_cast<std::size_t>(20 - c.automatic) ? "user " : "auto ", 0), 0u) << k;
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(when - start).count(), c.due[k] * interval.count()) << k;
    }
    // Never more than five within one interval, counting what went before.
    for (std::size_t i = 0; i + 5 < p.sent.size(); ++i)
      EXPECT_GE(p.sent[i + 5].second - p.sent[i].second, interval) << i;
  }
}

// ---------------------------------------------------------------- two lanes

TEST(PacingLanes, TheUsersLinesGoFirstAndAutomaticOnesLeaveThemTheEndOfABurst) {
  constexpr int kInterval = 40;
  Wire w;
  w.Pace(kInterval);
  w.irc.CtcpOptions.AnswerCtcps = true;
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome");
  auto automatic = [&](const std::string& line, const std::string& channel, const std::string& merge) {
    w.irc.Quote(line, tamble::AutomaticLane(channel, merge));
  };
  // Automatic lines take a burst only down to its last two lines.
  automatic("mode #a", "#a", "modes");
  automatic("mode #a +b", "#a", "bans");
  automatic("mode #b", "#b", "modes");
  automatic("mode #c", "#c", "modes");
  w.irc.HandleReceivedLine(":bob!b@h PRIVMSG me :\1VERSION\1");
  EXPECT_EQ(w.lines.size(), 3u);
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 2);
  // The user's lines take what is left, and go ahead of what waits.
  for (const char* t : {"one", "two", "three", "four"}) w.irc.PrivateMessage("#a", t);
  EXPECT_EQ(w.lines.size(), 5u);
  EXPECT_EQ(w.irc.WaitingLines(), 4);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return w.lines.size() == 9; }));
  EXPECT_THAT(w.lines, testing::ElementsAre("mode #a\r\n", "mode #a +b\r\n", "mode #b\r\n", "PRIVMSG #a :one\r\n",
                                            "PRIVMSG #a :two\r\n", "PRIVMSG #a :three\r\n", "PRIVMSG #a :four\r\n",
                                            "mode #c\r\n", "NOTICE bob :\1VERSION Tamble - v2.9.\1\r\n"));
  // One pace for both lanes: the k'th line after the burst no sooner than k intervals after the first.
  for (std::size_t k = 5; k < 9; ++k)
    EXPECT_GE(w.times[k] - w.times[0], std::chrono::milliseconds((k - 4) * kInterval - 1)) << k;
}

TEST(PacingLanes, AutomaticLinesMergeAndALeftChannelForgetsThem) {
  Wire w;
  w.Pace(60000);  // nothing that waits moves during this test
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome");
  for (int i = 0; i < 5; ++i) w.irc.PrivateMessage("#c", std::to_string(i));
  // An operator flapping a mode: one query of its kind waits per channel, however the name is written.
  for (int i = 0; i < 1000; ++i) w.irc.Quote("mode #t", tamble::AutomaticLane(i % 2 ? "#t" : "#T", "modes"));
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 1);
  for (int i = 0; i < 3; ++i) w.irc.Quote("mode #t +b", tamble::AutomaticLane("#t", "bans"));
  w.irc.Quote("mode #u", tamble::AutomaticLane("#u", "modes"));
  w.irc.Join("#u", "", tamble::AutomaticLane("#u", "join"));
  w.irc.Quote("mode #v", tamble::AutomaticLane("#v", "modes"));
  w.irc.CtcpReply("bob", "PING 1");
  w.irc.CtcpReply("bob", "PING 1");
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 7);
  // Leaving a channel, or being kicked from it, forgets what waits for it.
  w.irc.Part("#T");
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 5);
  w.irc.HandleReceivedLine(":me!u@h JOIN :#u");
  w.irc.HandleReceivedLine(":op!o@h KICK #u me :out");
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 3);
  EXPECT_EQ(w.irc.WaitingLines(), 4);  // the part waits in the user's lane
  EXPECT_TRUE(w.events.empty());
  // A lost connection forgets everything.
  w.irc.Disconnect(true, "");
  EXPECT_EQ(w.irc.WaitingLines(), 0);
  EXPECT_EQ(w.events, std::vector<std::string>{"not sent 4"});
}

TEST(PacingLanes, AFullAutomaticLaneRefusesMoreAndSaysHowManyButNeverRefusesTheUser) {
  Wire w;
  w.Pace(15);
  w.irc.OnAutomaticLinesRefused = [&](TObject*, int n) { w.events.push_back("refused " + std::to_string(n)); };
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome");
  for (int i = 0; i < 40; ++i) w.irc.PrivateMessage("#c", "user " + std::to_string(i));
  for (int i = 0; i < 60; ++i) w.irc.Quote("PRIVMSG #a :" + std::to_string(i), tamble::AutomaticLane("#a"));
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 50);
  // A line with a merge key still finds room: one of its kind per channel is bound enough.
  w.irc.Quote("mode #k", tamble::AutomaticLane("#k", "modes"));
  EXPECT_EQ(w.irc.WaitingAutomaticLines(), 51);
  for (int i = 40; i < 45; ++i) w.irc.PrivateMessage("#c", "user " + std::to_string(i));
  EXPECT_EQ(w.irc.WaitingLines(), 40 + 51);
  // Told at the pacer's next turn, once: while the lane stays full, later refusals wait to be
  // told until it has emptied.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !w.events.empty(); }));
  EXPECT_EQ(w.events, std::vector<std::string>{"refused 10"});
  for (int i = 0; i < 4; ++i) w.irc.Quote("late " + std::to_string(i), tamble::AutomaticLane());
  testsupport::PumpFor(100);
  EXPECT_EQ(w.events, std::vector<std::string>{"refused 10"});
  ASSERT_TRUE(testsupport::WaitUntil([&] { return w.irc.WaitingLines() == 0; }, 10000));
  EXPECT_EQ(w.events, (std::vector<std::string>{"refused 10", "refused 4"}));
  ASSERT_EQ(w.lines.size(), 45u + 51);
  for (int i = 0; i < 45; ++i)
    EXPECT_EQ(w.lines[static_cast<std::size_t>(i)], "PRIVMSG #c :user " + std::to_string(i) + "\r\n");
}

// The owner of each line hears once what became of it, whichever way it goes: out at once or
// at its turn, merged with a question that waits, vetoed, refused by a full lane, forgotten
// with its channel, dropped with the connection, or with nowhere to go.
TEST(PacingLanes, EachLineTellsItsOwnerOnceWhetherItWentOut) {
  Wire w;
  w.Pace(60000);  // nothing that waits moves during this test
  w.irc.PacingOptions.AutomaticLimit = 2;
  w.irc.HandleReceivedLine(":irc.test 001 me :Welcome");
  w.irc.BeforePrivateMessage = [](TObject*, const std::string& To, const std::string&) { return To == "#veto"; };
  std::vector<std::string> told;
  auto lane = [&told](const std::string& Name, bool Automatic = false, const std::string& Channel = "",
                      const std::string& Merge = "") {
    tamble::TLane l{Automatic, Channel, Merge, {}};
    l.Told.Sent = [&told, Name] { told.push_back(Name + " sent"); };
    l.Told.NotSent = [&told, Name] { told.push_back(Name + " not sent"); };
    return l;
  };
  auto said = [&](const std::function<void()>& Do) {
    told.clear();
    Do();
    return told;
  };
  using L = std::vector<std::string>;
  // A burst of five: the automatic lane leaves its last two lines to the user.
  EXPECT_EQ(said([&] { w.irc.PrivateMessage("#c", "typed 1", lane("typed 1")); }), L{"typed 1 sent"});
  EXPECT_EQ(said([&] { w.irc.PrivateMessage("#a", "news 1", lane("news 1", true, "#a")); }), L{"news 1 sent"});
  EXPECT_EQ(said([&] { w.irc.Quote("mode #b", lane("query", true, "#b", "modes")); }), L{"query sent"});
  EXPECT_EQ(said([&] {
              w.irc.PrivateMessage("#a", "news 2", lane("news 2", true, "#a"));
              w.irc.Quote("mode #b", lane("query 2", true, "#b", "modes"));
              w.irc.Quote("mode #b", lane("query 3", true, "#b", "modes"));
            }),
            L{"query 3 not sent"});
  EXPECT_EQ(said([&] {
              w.irc.Action("#c", "typed 2", lane("typed 2"));
              w.irc.Notice("#c", "typed 3", lane("typed 3"));
              w.irc.PrivateMessage("#c", "typed 4", lane("typed 4"));
              w.irc.PrivateMessage("#veto", "vetoed", lane("vetoed"));
            }),
            (L{"typed 2 sent", "typed 3 sent", "vetoed not sent"}));
  EXPECT_EQ(said([&] {
              w.irc.PrivateMessage("#d", "news 3", lane("news 3", true, "#d"));
              w.irc.PrivateMessage("#d", "news 4", lane("news 4", true, "#d"));
            }),
            L{"news 4 not sent"});
  EXPECT_EQ(w.irc.WaitingLines(), 4);
  EXPECT_EQ(said([&] { w.irc.Part("#a"); }), L{"news 2 not sent"});
  EXPECT_EQ(said([&] { w.irc.Disconnect(true, ""); }), (L{"typed 4 not sent", "query 2 not sent", "news 3 not sent"}));
  w.irc.QuoteSink = nullptr;
  EXPECT_EQ(said([&] { w.irc.PrivateMessage("#c", "nowhere", lane("nowhere")); }), L{"nowhere not sent"});
  // The wire holds exactly the lines told as sent.
  EXPECT_THAT(w.lines, testing::ElementsAre("PRIVMSG #c :typed 1\r\n", "PRIVMSG #a :news 1\r\n", "mode #b\r\n",
                                            "PRIVMSG #c :\1ACTION typed 2\1\r\n", "NOTICE #c :typed 3\r\n"));
}

}  // namespace
