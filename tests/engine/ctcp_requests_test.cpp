/*
 * Tests how TTamble handles CTCP requests that arrive inside PRIVMSG lines: automatic replies,
 * reports of unanswered requests, rate limiting, ACTION parsing and DCC offers, plus the static
 * helpers behind DCC. CtcpTamble feeds lines through ParseLine from a fixed sender, collects
 * outgoing lines and records events. It also replaces the clock so the reply limit can be stepped
 * exactly. Replies go out as a NOTICE to the sender's nick.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/tamble.h"
#include "platform/datetime.h"
#include "platform/rtl.h"

namespace {

using namespace std::chrono_literals;
using tamble::TTamble;
using testing::ElementsAre;

// Component with a collected wire, recorded CTCP-side events and a hand-driven clock.
class CtcpTamble : public TTamble {
 public:
  std::vector<std::string> wire;
  std::vector<std::string> events;
  // Hand-driven time returned through CtcpClock; tests move it forward to cross the reply
  // interval.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

  CtcpTamble() {
    IrcOptions.MyNick = "me";
    QuoteSink = [this](const std::string& l) { wire.push_back(l); };
    CtcpClock = [this] { return now; };
    OnMessageAction = [this](TObject*, const std::string& n, const std::string& c, const std::string& d) {
      events.push_back("action|" + n + "|" + c + "|" + d);
    };
    OnUserCtcp = [this](TObject*, const std::string& n, const std::string& c, const std::string& d) {
      events.push_back("ctcp|" + n + "|" + c + "|" + d);
    };
    OnDccChat = [this](TObject*, const std::string& n, const std::string& p, const std::string& a) {
      events.push_back("chat|" + n + "|" + p + "|" + a);
    };
    OnDccFileGet = [this](TObject*, const std::string& n, const std::string& p, const std::string& a,
                          const std::string& f, const std::string& s) {
      events.push_back("get|" + n + "|" + p + "|" + a + "|" + f + "|" + s);
    };
    OnDccFileGetResume = [this](TObject*, const std::string& n, const std::string& f, const std::string& p,
                                const std::string& pos) {
      events.push_back("resume|" + n + "|" + f + "|" + p + "|" + pos);
    };
    OnMessagePrivate = [this](TObject*, const std::string& n, const std::string&, const std::string&,
                              const std::string& c) { events.push_back("privmsg|" + n + "|" + c); };
  }
  // Wraps text as a PRIVMSG from bob to target, so every request goes through the full line
  // parser.
  void Request(const std::string& target, const std::string& text) {
    ParseLine(":bob!b@bob.example PRIVMSG " + target + " :" + text);
  }
  using TTamble::HandleCtcp;
};

// text is the PRIVMSG body, answer sets AnswerCtcps, and wire and events are the exact outputs
// expected.
struct CtcpCase {
  const char* text;
  bool answer;
  std::vector<std::string> wire;
  std::vector<std::string> events;
};

// Commands match regardless of case, and known ones are answered only when AnswerCtcps is on. A
// bare PING, a misspelt command or an unknown one is reported through OnUserCtcp with its text and
// target, while a PING with an argument is echoed instead. With AnswerCtcps off, none of these
// produces anything, not even a report.
TEST(CtcpRequests, RepliesAndReports) {
  const std::string clientInfo = "CLIENTINFO Tamble engine, version: 2 9 non-visual IRC client component";
  const std::vector<CtcpCase> cases = {
      {"\1VERSION\1", true, {"NOTICE bob :\1VERSION Tamble - v2.9.\1\r\n"}, {}},
      {"\1version\1", true, {"NOTICE bob :\1VERSION Tamble - v2.9.\1\r\n"}, {}},
      {"\1VERSION\1", false, {}, {}},
      {"\1PING 1700000000 123\1", true, {"NOTICE bob :\1PING 1700000000 123\1\r\n"}, {}},
      {"\1PING\1", true, {}, {"ctcp|bob|PING|me"}},
      {"\1PING x\1", false, {}, {}},
      {"\1FINGER\1", true, {"NOTICE bob :\1FINGER FooBar\1\r\n"}, {}},
      {"\1TIME\1", true, {"NOTICE bob :\1TIME high noon\1\r\n"}, {}},
      {"\1CLIENTINFO\1", true, {"NOTICE bob :\1" + clientInfo + "\1\r\n"}, {}},
      {"\1CLIENTINF\1", true, {}, {"ctcp|bob|CLIENTINF|me"}},
      {"\1SOURCE\1", true, {}, {"ctcp|bob|SOURCE|me"}},
      {"\1SOURCE\1", false, {}, {}},
      // The body ends at the second marker; what follows it is not part of the request.
      {"\1FOO bar\1 tail", true, {}, {"ctcp|bob|FOO bar|me"}},
      // A reply cannot smuggle a line end: the echoed PING stops at the CR.
      {"\1PING a\rQUIT :x\1", true, {"NOTICE bob :\1PING a\r\n"}, {}},
  };
  for (const auto& c : cases) {
    // PrintToString shows the control markers escaped in the trace.
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + (c.answer ? " on" : " off"));
    CtcpTamble t;
    t.CtcpOptions.AnswerCtcps = c.answer;
    // A non-empty TimeReply is sent as it stands instead of the local time.
    t.CtcpOptions.TimeReply = "high noon";
    t.Request("me", c.text);
    EXPECT_EQ(t.wire, c.wire);
    EXPECT_EQ(t.events, c.events);
  }
}

// With an empty TimeReply, the reply is the local time in the process-wide long time format.
TEST(CtcpRequests, TimeWithoutReplyTextGivesTheLocalTime) {
  CtcpTamble t;
  t.CtcpOptions.AnswerCtcps = true;
  t.Request("me", "\1TIME\1");
  ASSERT_EQ(t.wire.size(), 1u);
  EXPECT_THAT(t.wire[0], testing::MatchesRegex("NOTICE bob :\1TIME [0-9]+:[0-9][0-9]:[0-9][0-9] (AM|PM)\1\r\n"));

  // The reply follows the process-wide long time format.
  const std::string saved = datetime::FormatSettings().LongTimeFormat;
  datetime::FormatSettings().LongTimeFormat = "'at' hh.nn";
  // Moves past the two-second limit so that the second request is answered.
  t.now += 2s;
  t.Request("me", "\1TIME\1");
  // Restored right after the request and before any assertion can fail, so later tests see the
  // default format.
  datetime::FormatSettings().LongTimeFormat = saved;
  ASSERT_EQ(t.wire.size(), 2u);
  EXPECT_THAT(t.wire[1], testing::MatchesRegex("NOTICE bob :\1TIME at [0-9][0-9]\\.[0-9][0-9]\1\r\n"));
}

// The limit is shared by all requesters and measured from the last reply sent. At 1999 ms after
// VERSION nothing goes out, at 2000 ms PING 2 is answered, and PING 3, 500 ms later, is held back
// again.
TEST(CtcpRequests, AtMostOneReplyEveryTwoSeconds) {
  CtcpTamble t;
  t.CtcpOptions.AnswerCtcps = true;
  t.Request("me", "\1VERSION\1");
  t.now += 1999ms;
  t.Request("me", "\1PING 1\1");
  // Another requester does not get round the limit.
  t.ParseLine(":eve!e@h PRIVMSG me :\1FINGER\1");
  // Requests that get no reply are still reported while replies are held back.
  t.Request("me", "\1SOURCE\1");
  t.now += 1ms;
  t.Request("me", "\1PING 2\1");
  t.now += 500ms;
  t.Request("me", "\1PING 3\1");
  EXPECT_THAT(t.wire, ElementsAre("NOTICE bob :\1VERSION Tamble - v2.9.\1\r\n", "NOTICE bob :\1PING 2\1\r\n"));
  EXPECT_THAT(t.events, ElementsAre("ctcp|bob|SOURCE|me"));
}

// A bare ACTION is passed on whole, opening marker included. ACTIONS still counts as an action,
// and its text starts after the first blank. The event carries the channel or own nick that the
// request was sent to.
TEST(CtcpRequests, Actions) {
  CtcpTamble t;
  t.Request("#chan", "\1ACTION waves\1");  // the line's trim takes the closing marker
  t.Request("me", "\1action grins widely");
  t.Request("#chan", "\1ACTION\1");
  t.Request("me", "\1ACTIONS are fine\1");
  // The component hands the text on as it stands: the closing marker stays.
  t.HandleCtcp("", "bob", "bob.example", "b", "#chan", "\1ACTION waves\1");
  t.HandleCtcp("", "bob", "bob.example", "b", "#chan", "\1ACTION\1");
  EXPECT_THAT(t.events,
              ElementsAre("action|bob|waves|#chan", "action|bob|grins widely|me", "action|bob|\1ACTION|#chan",
                          "action|bob|are fine|me", "action|bob|waves\1|#chan", "action|bob|\1ACTION\1|#chan"));
  EXPECT_TRUE(t.wire.empty());
}

// The test wraps body in CTCP markers; events lists what the offer must raise and is empty when
// the offer is ignored.
struct DccCase {
  const char* body;
  std::vector<std::string> events;
};

// SEND raises OnDccFileGet with the port, the dotted address, the size, and a file name stripped
// of any directory part by either kind of slash; quotes allow blanks in the name. CHAT raises
// OnDccChat, and ACCEPT raises the resume event with name, port and position. RESUME, a
// non-numeric address, a missing word or an unclosed quote raise nothing and send nothing.
TEST(CtcpRequests, DccOffers) {
  const std::vector<DccCase> cases = {
      {"DCC SEND name 3232235777 1024 5000", {"get|bob|1024|192.168.1.1|name|5000"}},
      {"DCC SEND \"my file.txt\" 3232235777 1024 5000", {"get|bob|1024|192.168.1.1|my file.txt|5000"}},
      {"DCC SEND dir/sub\\name.txt 3232235777 1024 5000", {"get|bob|1024|192.168.1.1|name.txt|5000"}},
      {"DCC SEND \"../up/..\\x y.bin\" 2130706433 80 7", {"get|bob|80|127.0.0.1|x y.bin|7"}},
      {"dcc send lower.txt 2130706433 80 7", {"get|bob|80|127.0.0.1|lower.txt|7"}},
      {"DCC CHAT chat 3232235777 1024", {"chat|bob|1024|192.168.1.1"}},
      // Only the low 32 bits of the address count.
      {"DCC CHAT chat 4294967297 1025", {"chat|bob|1025|0.0.0.1"}},
      {"DCC ACCEPT name.txt 1024 5000", {"resume|bob|name.txt|1024|5000"}},
      {"DCC RESUME name.txt 1024 5000", {}},
      {"DCC SEND name notanumber 1024 5000", {}},
      {"DCC CHAT chat 1024", {}},
      {"DCC", {}},
      {"DCC SEND \"unterminated 3232235777 1024 5000", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    CtcpTamble t;
    t.Request("me", std::string("\1") + c.body + "\1");
    // The next line is handled as usual whatever the offer held.
    t.Request("me", "plain");
    // Every case must end with the plain message reported, which shows the offer left the parser
    // able to handle the next line.
    auto expected = c.events;
    expected.push_back("privmsg|bob|plain");
    EXPECT_EQ(t.events, expected);
    EXPECT_TRUE(t.wire.empty());
  }
}

// When only one word follows the fifth field, it becomes Rest; when more follow, that word is
// consumed and Rest starts after it.
TEST(CtcpRequests, DccWords) {
  const auto r = TTamble::ParseDccRequest("DCC SEND name 3232235777 1024 5000 token");
  EXPECT_EQ(r.FileName, "name");
  EXPECT_EQ(r.Head, "DCC");
  EXPECT_EQ(r.Kind, "SEND");
  EXPECT_EQ(r.Address, "3232235777");
  EXPECT_EQ(r.Port, "1024");
  EXPECT_EQ(r.Fifth, "5000");
  EXPECT_EQ(r.Rest, "token");
  // A sixth word is read off too; the rest is what follows it.
  const auto longer = TTamble::ParseDccRequest("DCC SEND \"a b\" 3232235777 1024 5000 token extra more");
  EXPECT_EQ(longer.FileName, "a b");
  EXPECT_EQ(longer.Fifth, "5000");
  EXPECT_EQ(longer.Rest, "extra more");
}

TEST(CtcpRequests, AddressAndTextHelpers) {
  // The address is a decimal number read as 32 bits, highest byte first, and -1 wraps to all ones.
  // Dotted input, an empty string or a 20-digit number throws EConvertError.
  EXPECT_EQ(TTamble::LongIpToDotted("3232235777"), "192.168.1.1");
  EXPECT_EQ(TTamble::LongIpToDotted("0"), "0.0.0.0");
  EXPECT_EQ(TTamble::LongIpToDotted("4294967295"), "255.255.255.255");
  EXPECT_EQ(TTamble::LongIpToDotted("-1"), "255.255.255.255");
  EXPECT_THROW(TTamble::LongIpToDotted("1.2.3.4"), rtl::EConvertError);
  EXPECT_THROW(TTamble::LongIpToDotted(""), rtl::EConvertError);
  EXPECT_THROW(TTamble::LongIpToDotted("99999999999999999999"), rtl::EConvertError);

  // TextBetween returns the text between the first opening mark and the next closing mark after
  // it, or empty if either is missing. A closing mark that appears before the opening one is
  // skipped.
  EXPECT_EQ(TTamble::TextBetween("a \"b c\" d", "\"", "\" "), "b c");
  EXPECT_EQ(TTamble::TextBetween("[x][y]", "[", "]"), "x");
  EXPECT_EQ(TTamble::TextBetween("no open", "[", "]"), "");
  EXPECT_EQ(TTamble::TextBetween("[no close", "[", "]"), "");
  EXPECT_EQ(TTamble::TextBetween("] before [x]", "[", "]"), "x");
}

}  // namespace
