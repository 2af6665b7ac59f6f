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
  w.irc.HandleReceivedLine(":irc.test 376 me :End of MOTD");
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

}  // namespace
