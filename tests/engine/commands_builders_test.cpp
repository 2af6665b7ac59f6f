/*
 * Checks TTamble's outgoing command builders by collecting each line through QuoteSink instead of
 * a socket. Table rows pair a builder call with the exact line it must send, including cases where
 * an argument is cut at a line end. Later tests install Before* handlers and show the order of
 * checks: each builder first raises its own event, then BeforeQuote sees the raw line without
 * CRLF. Only when both return false does the line reach the sink.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/tamble.h"

namespace {

using tamble::TTamble;

// A component whose outgoing lines are collected instead of written to a socket.
struct Wire {
  // Each Wire gets a fresh component, so no state from one case carries into the next.
  TTamble irc;
  std::vector<std::string> lines;
  Wire() {
    // Gives the Quit cases with an empty or blank reason a known fallback to compare against.
    irc.IrcOptions.DefaultQuitMessage = "DE MZZL!!!!!";
    // The lambda captures `this`, so a Wire must stay where it was built; every test constructs it
    // in place.
    irc.QuoteSink = [this](const std::string& l) { lines.push_back(l); };
  }
};

// One table row: a label for the failure trace, the builder call to make, and the single line
// expected on the wire with its CRLF.
struct BuilderCase {
  const char* name;
  std::function<void(TTamble&)> call;
  std::string wire;
};

// Op and Deop put four mode letters in front of the nick list. Quit with an empty or all-blank
// reason falls back to DefaultQuitMessage, while a padded reason is sent with its blanks kept.
TEST(CommandBuilders, EachBuilderSendsItsExactLine) {
  const std::vector<BuilderCase> cases = {
      {"PrivateMessage", [](TTamble& t) { t.PrivateMessage("#c", "hello there"); }, "PRIVMSG #c :hello there\r\n"},
      {"PrivateMessage empty", [](TTamble& t) { t.PrivateMessage("nick", ""); }, "PRIVMSG nick :\r\n"},
      {"Notice", [](TTamble& t) { t.Notice("bob", "psst"); }, "NOTICE bob :psst\r\n"},
      {"Action", [](TTamble& t) { t.Action("#c", "waves"); }, "PRIVMSG #c :\1ACTION waves\1\r\n"},
      {"Whois", [](TTamble& t) { t.Whois("bob"); }, "WHOIS bob\r\n"},
      {"Whois extra", [](TTamble& t) { t.Whois("bob", "bob"); }, "WHOIS bob bob\r\n"},
      {"Op", [](TTamble& t) { t.Op("a b", "#c"); }, "MODE #c +oooo a b\r\n"},
      {"Deop", [](TTamble& t) { t.Deop("a", "#c"); }, "MODE #c -oooo a\r\n"},
      {"Ban", [](TTamble& t) { t.Ban("bob", "*!*@host.example", "#c"); }, "MODE #c +b *!*@host.example\r\n"},
      {"SetTopic", [](TTamble& t) { t.SetTopic("#c", "new topic"); }, "TOPIC #c :new topic\r\n"},
      {"Kick", [](TTamble& t) { t.Kick("bob", "#c", "bye"); }, "KICK #c bob :bye\r\n"},
      {"Join", [](TTamble& t) { t.Join("#c", ""); }, "Join #c\r\n"},
      {"Join key", [](TTamble& t) { t.Join("#c", "sesame"); }, "Join #c :sesame\r\n"},
      {"Part", [](TTamble& t) { t.Part("#c", ""); }, "part #c\r\n"},
      {"Part reason", [](TTamble& t) { t.Part("#c", "later"); }, "part #c :later\r\n"},
      {"Quit", [](TTamble& t) { t.Quit(" gone "); }, "QUIT : gone \r\n"},
      {"Quit empty", [](TTamble& t) { t.Quit(""); }, "QUIT :DE MZZL!!!!!\r\n"},
      {"Quit blanks", [](TTamble& t) { t.Quit("   "); }, "QUIT :DE MZZL!!!!!\r\n"},
      {"ChangeNick", [](TTamble& t) { t.ChangeNick("newnick"); }, "Nick :newnick\r\n"},
      {"CtcpReply", [](TTamble& t) { t.CtcpReply("bob", "VERSION x"); }, "NOTICE bob :\1VERSION x\1\r\n"},
      {"Quote", [](TTamble& t) { t.Quote("MODE #c +v bob"); }, "MODE #c +v bob\r\n"},
  };
  // ElementsAre with one matcher also fails if a builder sends no line or more than one.
  for (const auto& c : cases) {
    // Adds the case name to every failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    Wire w;
    c.call(w.irc);
    EXPECT_THAT(w.lines, testing::ElementsAre(c.wire));
  }
}

// Each argument ends at its first CR, LF or NUL, so the injected QUIT never becomes a second line.
// In the Join case, the expected line has no key even though one is passed.
TEST(CommandBuilders, NoArgumentCanStartASecondLine) {
  const std::vector<BuilderCase> cases = {
      {"CR", [](TTamble& t) { t.PrivateMessage("#c", "a\rQUIT :x"); }, "PRIVMSG #c :a\r\n"},
      {"LF", [](TTamble& t) { t.Notice("#c", "a\nQUIT :x"); }, "NOTICE #c :a\r\n"},
      {"NUL", [](TTamble& t) { t.SetTopic("#c", std::string("a\0QUIT", 6)); }, "TOPIC #c :a\r\n"},
      {"in target", [](TTamble& t) { t.Join("#c\r\nQUIT", "k"); }, "Join #c\r\n"},
      {"in nick", [](TTamble& t) { t.ChangeNick("x\nQUIT :y"); }, "Nick :x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire w;
    c.call(w.irc);
    EXPECT_THAT(w.lines, testing::ElementsAre(c.wire));
  }
}

// Every handler returns true, which vetoes its command, so nothing reaches the sink. The order of
// seen records which event each builder raised and with what arguments.
TEST(CommandBuilders, VetoEventsStopTheirCommand) {
  Wire w;
  std::vector<std::string> seen;
  auto record = [&seen](std::string what) {
    seen.push_back(std::move(what));
    return true;
  };
  // BeforePrivateMessage gets the component itself as the sender.
  w.irc.BeforePrivateMessage = [&](TObject* s, const std::string& d, const std::string& c) {
    EXPECT_EQ(s, &w.irc);
    return record("privmsg " + d + " " + c);
  };
  w.irc.BeforeNotice = [&](TObject*, const std::string& d, const std::string& c) {
    return record("notice " + d + " " + c);
  };
  // Op and Deop report to BeforeMode with the nick list, the channel and the word op or deop, not
  // the raw mode string.
  w.irc.BeforeMode = [&](TObject*, const std::string& n, const std::string& c, const std::string& p) {
    return record("mode " + n + " " + c + " " + p);
  };
  w.irc.BeforeTopic = [&](TObject*, const std::string& c, const std::string& t) {
    return record("topic " + c + " " + t);
  };
  w.irc.BeforeJoin = [&](TObject*, const std::string& c) { return record("join " + c); };
  w.irc.BeforePart = [&](TObject*, const std::string& c) { return record("part " + c); };
  w.irc.BeforeQuit = [&](TObject*, const std::string& r) { return record("quit " + r); };

  w.irc.PrivateMessage("#c", "hi");
  // Action goes through BeforePrivateMessage with its CTCP-wrapped text rather than through an
  // event of its own.
  w.irc.Action("#c", "waves");
  w.irc.Notice("bob", "n");
  w.irc.Op("a b", "#c");
  w.irc.Deop("a", "#c");
  w.irc.SetTopic("#c", "t");
  // BeforeJoin does not receive the key, and BeforePart does not receive the reason, as the
  // expected records show.
  w.irc.Join("#c", "key");
  w.irc.Part("#c", "r");
  // BeforeQuit sees the empty reason as given, not the default quit message.
  w.irc.Quit("");
  EXPECT_TRUE(w.lines.empty());
  EXPECT_THAT(seen,
              testing::ElementsAre("privmsg #c hi", "privmsg #c \1ACTION waves\1", "notice bob n", "mode a b #c op",
                                   "mode a #c deop", "topic #c t", "join #c", "part #c", "quit "));

  // Handlers that let the command pass leave it to BeforeQuote, which sees the line
  // without its line end.
  w.irc.BeforeJoin = [](TObject*, const std::string&) { return false; };
  std::vector<std::string> quoted;
  // Returning false lets the line pass; the raw text has no CRLF, which appears only in what
  // reaches the sink.
  w.irc.BeforeQuote = [&](TObject*, const std::string& raw) {
    quoted.push_back(raw);
    return false;
  };
  w.irc.Join("#c", "");
  EXPECT_THAT(quoted, testing::ElementsAre("Join #c"));
  EXPECT_THAT(w.lines, testing::ElementsAre("Join #c\r\n"));
}

// BeforeQuote is one gate for everything sent: a true return drops the line whether a builder made
// it or the component's automatic replies did.
TEST(CommandBuilders, BeforeQuoteVetoStopsEveryLine) {
  Wire w;
  w.irc.BeforeQuote = [](TObject*, const std::string& raw) {
    // Vetoes lines that start with PONG (rfind at position 0 is a prefix test) or that contain
    // secret anywhere.
    return raw.rfind("PONG", 0) == 0 || raw.find("secret") != std::string::npos;
  };
  w.irc.PrivateMessage("#c", "a secret");
  w.irc.Kick("bob", "#c", "r");
  // PONG answers go through the same gate.
  w.irc.ParseLine("PING :irc.example");
  w.irc.CtcpOptions.AnswerCtcps = true;
  // Switched to a blanket veto before the CTCP request, so the VERSION reply is dropped as well;
  // only the Kick line, sent under the first gate, remains.
  w.irc.BeforeQuote = [](TObject*, const std::string&) { return true; };
  w.irc.ParseLine(":bob!b@h PRIVMSG me :\1VERSION\1");
  EXPECT_THAT(w.lines, testing::ElementsAre("KICK #c bob :r\r\n"));
}

}  // namespace
