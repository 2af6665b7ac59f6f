// Server lines in, events and bookkeeping out.
#include <gtest/gtest.h>

#include "engine/TambleChannels.h"
#include "engine/TambleCommon.h"
#include "engine/recorder.h"
#include "engine/tamble.h"

using tamble::TTamble;

namespace {

// Each test drives one component whose nick is "me", so lines aimed at "me" or sent from "me"
// count as the component's own (a private message, AfterJoined, AfterNick). The attached recorder
// collects each event and each sent line as text, which the tests compare.
struct ParserFixture : ::testing::Test {
  TTamble t;
  EventRecorder rec;
  void SetUp() override {
    t.IrcOptions.MyNick = "me";
    rec.Attach(t);
  }
  // Ends registration (the welcome) so lines reach the main parser.
  void Register() {
    t.HandleReceivedLine(":srv 001 me :Welcome");
    rec.Clear();
  }
  // The recorder is emptied before the line, so the returned copy holds only what this one line
  // caused.
  std::vector<std::string> Feed(const std::string& line) {
    rec.Clear();
    t.HandleReceivedLine(line);
    return rec.events;
  }
  // Events after the leading ServerQuote.
  std::vector<std::string> FeedMain(const std::string& line) {
    // Nearly every received line is first echoed as a ServerQuote event. Main-phase tables list
    // only what follows it.
    auto ev = Feed(line);
    // The rfind at position 0 is a prefix test. Only a leading quote is removed, so for "PING
    // :abc" the events {"ServerQuote(PING :abc)", "AfterPing()"} become {"AfterPing()"}, and a
    // list that starts with anything else is returned whole.
    if (!ev.empty() && ev.front().rfind("ServerQuote(", 0) == 0) ev.erase(ev.begin());
    return ev;
  }
  // An unknown channel gives an empty list, not a failure. Members come out in the channel's
  // stored order, so tests also check sorting.
  std::vector<std::string> Members(const std::string& channel) {
    std::vector<std::string> r;
    auto* c = t.Channels().Find(channel);
    if (!c) return r;
    // Op wins over voice: a member who is both shows "@" only.
    for (auto& u : c->Users()) r.push_back(std::string(u->IsOp() ? "@" : u->IsVoice() ? "+" : "") + u->GetNick());
    return r;
  }
};

using V = std::vector<std::string>;

// One main-phase table row: the line to feed and the events expected after its ServerQuote.
struct Row {
  const char* line;
  V events;  // after the ServerQuote of the line
};

}  // namespace

// Registration-phase parsing: which lines end registration, which lines get answered, and what
// nick the welcome leaves behind.
TEST_F(ParserFixture, RegistrationLines) {
  struct RegRow {
    const char* line;
    V events;
    V sent;
    // Most rows leave registration running; only the welcome rows set this.
    bool ends = false;  // the line ends the registration
    // The nick expected afterwards. A welcome with no parameter besides its text keeps "me".
    const char* nick = "me";
  };
  // Some rows show what this phase does. Lowercase "ping" is only quoted and gets no answer. A
  // PONG sent here keeps the colon, as in "PONG :abc". A bare ":srv 001" ends registration with
  // "srv 001" as its Motd text. A PRIVMSG before the welcome is only quoted.
  const RegRow rows[] = {
      {"PING :abc", {"ServerQuote(PING :abc)", "AfterPing()"}, {"PONG :abc\r\n"}},
      {"ping :abc", {"ServerQuote(ping :abc)"}, {}},
      {"ERROR :Closing link", {"ServerQuote(ERROR :Closing link)", "ServerError(ERROR :Closing link)"}, {}},
      {"NOTICE AUTH :*** Looking up",
       {"ServerQuote(NOTICE AUTH :*** Looking up)", "Notice(server|*** Looking up)"},
       {}},
      {":srv NOTICE * :*** hi there", {"ServerQuote(:srv NOTICE * :*** hi there)", "Notice(server|*** hi there)"}, {}},
      // The welcome ends the registration and names the nick: its first parameter, when it
      // has one besides its text.
      {":srv 001 me :Welcome to the net",
       {"ServerQuote(:srv 001 me :Welcome to the net)", "Motd(Welcome to the net|F)"},
       {},
       true},
      {":srv 001 Me2 :Welcome", {"ServerQuote(:srv 001 Me2 :Welcome)", "Motd(Welcome|F)"}, {}, true, "Me2"},
      {":srv 001 :Welcome to the net",
       {"ServerQuote(:srv 001 :Welcome to the net)", "Motd(Welcome to the net|F)"},
       {},
       true},
      {":srv 001", {"ServerQuote(:srv 001)", "Motd(srv 001|F)"}, {}, true},
      {":srv 002 me :Your host is srv", {"ServerQuote(:srv 002 me :Your host is srv)", "Motd(Your host is srv|F)"}, {}},
      {":srv 004 me srv 1.0 io ntk", {"ServerQuote(:srv 004 me srv 1.0 io ntk)", "Motd(srv 1.0 io ntk|F)"}, {}},
      {":srv 005 me A=1 B :are supported",
       {"ServerQuote(:srv 005 me A=1 B :are supported)", "Motd(A=1 B are supported|F)"},
       {}},
      {":srv 251 me :There are 2 users :on 1 server",
       {"ServerQuote(:srv 251 me :There are 2 users :on 1 server)", "Motd(There are 2 users on 1 server|F)"},
       {}},
      {":srv 252 me 1 :operators online",
       {"ServerQuote(:srv 252 me 1 :operators online)", "Motd(1 operators online|F)"},
       {}},
      {":srv 433 * me :Nickname in use", {"ServerQuote(:srv 433 * me :Nickname in use)", "NickInUse(me)"}, {}},
      {":srv 372 me :- motd line", {"ServerQuote(:srv 372 me :- motd line)"}, {}},
      // The end of a message of the day without a welcome ends nothing.
      {":srv 376 me :End of MOTD", {"ServerQuote(:srv 376 me :End of MOTD)", "Motd(End of MOTD|T)"}, {}},
      {":srv 422 me :MOTD File is missing",
       {"ServerQuote(:srv 422 me :MOTD File is missing)", "Motd(MOTD File is missing|T)"},
       {}},
      {":n!u@h PRIVMSG #c :early", {"ServerQuote(:n!u@h PRIVMSG #c :early)"}, {}},
      {"   ", {"ServerQuote()"}, {}},
  };
  // Each row gets a new component and recorder, so a row whose welcome ends registration cannot
  // change how the next row is parsed.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    TTamble fresh;
    fresh.IrcOptions.MyNick = "me";
    EventRecorder er;
    er.Attach(fresh);
    fresh.HandleReceivedLine(r.line);
    EXPECT_EQ(er.events, r.events);
    EXPECT_EQ(er.sent, r.sent);
    // A component stays in registration unless the row's line was a welcome.
    EXPECT_EQ(fresh.InRegistration(), !r.ends);
    EXPECT_EQ(fresh.IrcOptions.MyNick, r.nick);
  }
}

// The welcome's prefix becomes the current server and its first parameter becomes the nick,
// replacing the nick that was asked for.
TEST_F(ParserFixture, WelcomeSetsServerAndNickAndEndsRegistration) {
  t.IrcOptions.MyNick = "wanted";
  Feed(":irc.example 001 Me2 :Welcome to the net");
  EXPECT_EQ(t.GetCurrentServer(), "irc.example");
  EXPECT_EQ(t.IrcOptions.MyNick, "Me2");
  EXPECT_FALSE(t.InRegistration());
  // What follows the welcome reaches the main parser: the replies that follow it, the message
  // of the day and its end, and a nick change the server makes before that end.
  EXPECT_EQ(Feed(":other.example 004 Me2 other.example 1.0 io ntk"),
            (V{"ServerQuote(:other.example 004 Me2 other.example 1.0 io ntk)", "Motd(other.example 1.0 io ntk|F)"}));
  // The current server follows the prefix of later replies too, not only the welcome's.
  EXPECT_EQ(t.GetCurrentServer(), "other.example");
  // A server-made nick change before the end of the MOTD already goes through the main parser and
  // updates MyNick.
  EXPECT_EQ(Feed(":Me2!u@h NICK :Guest7"), (V{"ServerQuote(:Me2!u@h NICK :Guest7)", "AfterNick(Me2|Guest7)"}));
  EXPECT_EQ(t.IrcOptions.MyNick, "Guest7");
  EXPECT_EQ(Feed(":irc.example 376 Guest7 :End of /MOTD command."),
            (V{"ServerQuote(:irc.example 376 Guest7 :End of /MOTD command.)", "Motd(End of /MOTD command.|T)"}));
  // A PING is now answered from the parsed trailing text.
  rec.Clear();
  // After registration the PONG is built from the parsed trailing text, so the colon is gone.
  // During registration the same line is answered as ":abc".
  t.HandleReceivedLine("PING :abc");
  EXPECT_EQ(rec.sent, V{"PONG abc\r\n"});
  // A second welcome changes nothing.
  EXPECT_EQ(FeedMain(":irc.example 001 someone :Welcome again"), V{});
  EXPECT_EQ(t.IrcOptions.MyNick, "Guest7");
}

// With IgnoreColors on during registration, the quote keeps the bytes as received. The numeric is
// still found although bold codes wrap it, and the server name still comes from the prefix.
TEST_F(ParserFixture, RegistrationQuoteIsRawButWorkingCopyIsStripped) {
  t.IrcOptions.IgnoreColors = true;
  // The second word, once stripped, is the numeric.
  // clang-format off
  EXPECT_EQ(Feed(":srv \x02" "001\x02 me :\x03" "4hi"),
            (V{"ServerQuote(:srv \x02" "001\x02 me :\x03" "4hi)", "Motd(\x03" "4hi|F)"}));
  // clang-format on
  EXPECT_EQ(t.GetCurrentServer(), "srv");
}

// Main-phase routing of user messages and events. A target starting with "&" counts as private
// here, not as a channel. Empty text, and NOTICE or MODE without a prefix, give nothing after the
// quote.
TEST_F(ParserFixture, MainPhaseMessagesAndUserEvents) {
  Register();
  const Row rows[] = {
      {":n!u@h PRIVMSG #Chan :hi", {"Channel(#Chan|hi|n|u|h)"}},
      {":n!u@h PRIVMSG me :hi there", {"Private(n|u|h|hi there)"}},
      {":n!u@h PRIVMSG &local :hi", {"Private(n|u|h|hi)"}},
      {":n!u@h privmsg #c :lower", {"Channel(#c|lower|n|u|h)"}},
      {":n!u@h PRIVMSG #c :", {}},
      {":n!u@h NOTICE me :psst", {"Notice(n|psst)"}},
      {"NOTICE me :no prefix", {}},
      {":n!u@h INVITE me :#c", {"Invite(n|#c)"}},
      {":n!u@h JOIN :#c", {"Join(n|u@h|#c)"}},
      {":n!u@h JOIN #c", {"Join(n|u@h|#c)"}},
      {":n!u@h JOIN #c account :Real Name", {"Join(n|u@h|#c)"}},
      // The reason is the parameter after the channel, with or without its colon; the
      // prefix never leaks into it.
      {":n!u@h PART #c :bye", {"Part(n|u@h|#c|bye)"}},
      {":n!u@h PART #c bye", {"Part(n|u@h|#c|bye)"}},
      {":n!u@h PART #c", {"Part(n|u@h|#c|)"}},
      {":n!u@h PART :#c", {"Part(n|u@h|#c|)"}},
      {":n!u@h PART #c :", {"Part(n|u@h|#c|)"}},
      {":n!u@h PART #c :see you in #other", {"Part(n|u@h|#c|see you in #other)"}},
      {":n!a#b:c@h PART #c :bye", {"Part(n|a#b:c@h|#c|bye)"}},
      {":n!u@h PART &amp :bye", {"Part(n|u@h|&amp|bye)"}},
      {":n!u@h QUIT :gone", {"Quit(n|u@h|u|gone)"}},
      {":op!u@h KICK #c bob :behave", {"Kick(bob|op|#c|behave)"}},
      {":op!u@h KICK #c bob", {"Kick(|op|#c|bob)"}},
      {":n!u@h NICK :new", {"Nick(n|new)"}},
      {":n!u@h NICK x", {"Nick(n|x)"}},
      {":n!u@h TOPIC #c :new topic", {"Topic(#c|n|new topic)"}},
      {":n!u@h MODE #c +o bob", {"Mode(n|#c|bob|+o)"}},
      {":n!u@h MODE #c +nt", {"Mode(n|#c|+nt|)"}},
      {"MODE #c +nt", {}},
      {"ERROR :Closing Link", {"ServerError(ERROR :Closing Link)"}},
      {"PING :abc", {"AfterPing()"}},
      {"   ", {}},
  };
  // All rows share one registered component. Lines that change channel state have no channel
  // record to act on here.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(FeedMain(r.line), r.events);
  }
}

// Numerics after registration. A non-numeric user count in 322 reads as 0, end replies carry fixed
// texts such as "End of /Who", and 324, a repeated 001, an unknown 999 and a zero-padded "0372"
// give no event.
TEST_F(ParserFixture, MainPhaseNumerics) {
  Register();
  const Row rows[] = {
      {":srv 311 me bob u h * :Bob", {"Whois(u h * :Bob|F)"}},
      {":srv 318 me bob :End of WHOIS", {"Whois(End of WHOIS|T)"}},
      {":srv 303 me :a b", {"Notify(a b)"}},
      {":srv 352 me #c ~u host srv nick H :0 Real Name", {"Who(#c|nick|~u|host|Real Name|srv|H|:0|F)"}},
      {":srv 315 me #c :End of WHO", {"Who(End of /Who||||||||T)"}},
      {":srv 322 me #c 12 :the topic", {"List(#c|the topic|12|F)"}},
      {":srv 322 me #c many :the topic", {"List(#c|the topic|0|F)"}},
      {":srv 323 me :End of LIST", {"List(||0|T)"}},
      {":srv 332 me #c :the topic", {"Topic(#c||the topic)"}},
      {":srv 353 me = #c :@op +v plain", {"Names(@op,+v,plain|#c|F)"}},
      {":srv 366 me #c :End of NAMES list", {"Names(End of /Names|#c|T)"}},
      {":srv 401 me ghost :No such nick", {"NoSuchNick(srv)"}},
      {":srv 433 me taken :Nickname is already in use", {"NickInUse(taken)"}},
      {":srv 372 me :- hello", {"Motd(- hello|F)"}},
      {":srv 376 me :End of MOTD", {"Motd(End of MOTD|T)"}},
      {":srv 422 me :MOTD File is missing", {"Motd(MOTD File is missing|T)"}},
      {":srv 002 me :Your host is srv", {"Motd(Your host is srv|F)"}},
      {":srv 005 me A=1 B :are supported", {"Motd(A=1 B are supported|F)"}},
      // The channel is the parameter before the names, with or without the channel's kind.
      {":srv 353 me #c :a b", {"Names(a,b|#c|F)"}},
      {":srv 353 me @ #c lone", {"Names(lone|#c|F)"}},
      {":srv 366 me #c End", {"Names(End of /Names|#c|T)"}},
      {":srv 474 me #c :Cannot join channel (+b)", {"CannotJoin(srv|#c|me|Cannot join channel (+b))"}},
      {":srv 324 me #c +nt", {}},
      {":srv 001 me :Welcome", {}},
      {":srv 999 me :unknown", {}},
      {":srv 0372 me :padded", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(FeedMain(r.line), r.events);
  }
}

// Channel records across joins, names, modes, nick changes and leaving. Channel names are matched
// regardless of case.
TEST_F(ParserFixture, ChannelBookkeeping) {
  Register();
  EXPECT_EQ(FeedMain(":ME!u@h JOIN :#c"), V{"AfterJoined(#c)"});  // own nick, other case
  ASSERT_NE(t.Channels().Find("#C"), nullptr);
  EXPECT_EQ(t.Channels().Find("#c")->Index(), 1);

  // After this names reply and n's join, the list is sorted: ops, then voices, then the rest
  // alphabetically, giving "@op", "+v", "n", "plain", "zed".
  FeedMain(":srv 353 me = #c :@op +v plain zed");
  FeedMain(":n!u@h JOIN #C");  // channel name in another case still finds the record
  EXPECT_EQ(Members("#c"), (V{"@op", "+v", "n", "plain", "zed"}));

  // Mode arguments are consumed in letter order: +o takes plain, -v takes v, +k takes sekrit.
  FeedMain(":op!u@h MODE #c +o-v+k plain v sekrit");
  FeedMain(":op!u@h MODE #c +bl *!*@x 10");
  auto* c = t.Channels().Find("#c");
  EXPECT_EQ(c->Key(), "sekrit");
  EXPECT_EQ(c->Limit(), 10);
  // Mode changes do not re-sort; the next join does.
  EXPECT_EQ(Members("#c"), (V{"@op", "v", "n", "@plain", "zed"}));
  // A limit that is not a number reads as 0.
  FeedMain(":op!u@h MODE #c +l notanumber");
  EXPECT_EQ(c->Limit(), 0);
  // Removing the key clears it whatever argument comes with it.
  FeedMain(":op!u@h MODE #c -k *");
  EXPECT_EQ(c->Key(), "");
  FeedMain(":op!u@h MODE #c +l 5");
  // The mode letters may arrive as trailing text, with or without an argument.
  FeedMain(":op!u@h MODE #c :-l");
  EXPECT_EQ(c->Limit(), 0);
  FeedMain(":op!u@h MODE #c :+l 7");  // letters and argument all in the trailing text
  EXPECT_EQ(c->Limit(), 7);

  // A nick change re-sorts the list: ops first, then the rest alphabetically, so abe now comes
  // before n and v.
  FeedMain(":zed!u@h NICK :abe");
  EXPECT_EQ(Members("#c"), (V{"@op", "@plain", "abe", "n", "v"}));
  FeedMain(":n!u@h PART #c :see you in #other");
  FeedMain(":v!u@h QUIT :bye");
  FeedMain(":op!u@h KICK #c abe :out");
  EXPECT_EQ(Members("#c"), (V{"@op", "@plain"}));

  FeedMain(":op!u@h TOPIC #c :fresh");
  EXPECT_EQ(c->Topic(), "fresh");
  EXPECT_EQ(c->TopicSetBy(), "op");
  // The 333 reply stores the setter and the time, joined by a blank, as TopicSetBy.
  FeedMain(":srv 333 me #c op 1700000000");
  EXPECT_EQ(c->TopicSetBy(), "op 1700000000");

  // Own nick change follows, then own part removes the record.
  EXPECT_EQ(FeedMain(":me!u@h NICK :me2"), V{"AfterNick(me|me2)"});
  EXPECT_EQ(t.IrcOptions.MyNick, "me2");
  EXPECT_EQ(FeedMain(":me2!u@h PART #c :bye"), V{"AfterParted(#c)"});
  EXPECT_EQ(t.Channels().Count(), 0);

  FeedMain(":me2!u@h JOIN :#a");
  FeedMain(":me2!u@h JOIN :&b");
  EXPECT_EQ(FeedMain(":op!u@h KICK #a me2 :go"), V{"AfterKicked(op|#a|go)"});
  EXPECT_EQ(t.Channels().Count(), 1);
  EXPECT_EQ(FeedMain(":me2!u@h PART &b"), V{"AfterParted(&b)"});
  FeedMain(":me2!u@h JOIN :#x");
  // The component's own QUIT gives no event but still removes every channel record.
  EXPECT_EQ(FeedMain(":me2!u@h QUIT :bye"), V{});
  EXPECT_EQ(t.Channels().Count(), 0);
}

// Mode arguments: the trailing parameter counts as the last argument. The Mode event lists the
// arguments with the colon still in place.
TEST_F(ParserFixture, ModeArgumentsTakeTheTrailingParameterAsTheLastOne) {
  Register();
  struct ModeRow {
    const char* line;
    V members;
    const char* event;
  };
  const ModeRow rows[] = {
      {":op!u@h MODE #c +oo alice :bob", {"@alice", "@bob", "carol"}, "Mode(op|#c|alice :bob|+oo)"},
      {":op!u@h MODE #c +ov alice :carol", {"@alice", "bob", "+carol"}, "Mode(op|#c|alice :carol|+ov)"},
      {":op!u@h MODE #c +o :bob", {"alice", "@bob", "carol"}, "Mode(op|#c|bob|+o)"},
      {":op!u@h MODE #c +kv key :carol", {"alice", "bob", "+carol"}, "Mode(op|#c|key :carol|+kv)"},
      {":op!u@h MODE #c +bo *!*@x :alice", {"@alice", "bob", "carol"}, "Mode(op|#c|*!*@x :alice|+bo)"},
  };
  // The component's own rejoin empties the member list and the names reply refills it, so every
  // row starts from alice, bob and carol without flags.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    FeedMain(":me!u@h JOIN #c");
    FeedMain(":srv 353 me = #c :alice bob carol");
    EXPECT_EQ(FeedMain(r.line), V{r.event});
    EXPECT_EQ(Members("#c"), r.members);
  }
  // The key set by the "+kv" row remains after the later rows.
  EXPECT_EQ(t.Channels().Find("#c")->Key(), "key");
  // As the last argument, trailing text may hold blanks: the key becomes "two words".
  FeedMain(":op!u@h MODE #c +lk 12 :two words");
  EXPECT_EQ(t.Channels().Find("#c")->Limit(), 12);
  EXPECT_EQ(t.Channels().Find("#c")->Key(), "two words");
}

// Rejoining and names replies: how records are kept and how members are merged.
TEST_F(ParserFixture, RejoinReusesTheRecordAndNamesNeverListAMemberTwice) {
  Register();
  FeedMain(":me!u@h JOIN #a");
  FeedMain(":me!u@h JOIN #t");
  FeedMain(":srv 353 me = #t :@me +v plain");
  FeedMain(":x!u@h JOIN #t");
  // A join by someone already listed adds nobody.
  FeedMain(":x!u@h JOIN #t");  // a join of a listed member adds nobody
  EXPECT_EQ(Members("#t"), (V{"@me", "+v", "plain", "x"}));
  // A typed /names brings the same reply again: merged, the flags as they are now.
  FeedMain(":srv 353 me = #t :@me @v plain x");
  EXPECT_EQ(Members("#t"), (V{"@me", "@v", "plain", "x"}));

  // Reconnect: the records are still there when the channel is joined again.
  EXPECT_EQ(FeedMain(":me!u@h JOIN :#T"), V{"AfterJoined(#T)"});
  ASSERT_EQ(t.Channels().Count(), 2);
  EXPECT_EQ(t.Channels().IndexOf("#t"), 1);
  EXPECT_EQ(t.Channels().Find("#t")->Index(), 2);
  EXPECT_EQ(Members("#t"), V{});
  // Two identical names replies still list each member once.
  FeedMain(":srv 353 me = #T :@me plain");
  FeedMain(":srv 353 me = #T :@me plain");
  EXPECT_EQ(Members("#t"), (V{"@me", "plain"}));
}

// A NICK with an empty or missing new nick, or with the nick only in trailing text that holds a
// blank, changes nothing and gives no event.
TEST_F(ParserFixture, NewNickIsTheFirstParameterAndNoNickChangesNothing) {
  Register();
  FeedMain(":me!u@h JOIN #c");
  FeedMain(":srv 353 me = #c :@me n");
  for (const char* line : {":me!u@h NICK :", ":me!u@h NICK", ":me!u@h NICK :two words", ":n!u@h NICK :"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(FeedMain(line), V{});
    EXPECT_EQ(t.IrcOptions.MyNick, "me");
    EXPECT_EQ(Members("#c"), (V{"@me", "n"}));
  }
  // The new nick is the first parameter; the extra words after it are ignored.
  EXPECT_EQ(FeedMain(":me!u@h NICK qtest extra words"), V{"AfterNick(me|qtest)"});
  EXPECT_EQ(t.IrcOptions.MyNick, "qtest");
  EXPECT_EQ(FeedMain(":qtest!u@h NICK :me2"), V{"AfterNick(qtest|me2)"});
}

// BeforeNickChange returning true vetoes the change: no event, and the member keeps the old nick.
TEST_F(ParserFixture, NickChangeVeto) {
  Register();
  FeedMain(":me!u@h JOIN #c");
  FeedMain(":n!u@h JOIN #c");
  t.BeforeNickChange = [](TObject*, const std::string&, const std::string&) { return true; };
  EXPECT_EQ(FeedMain(":n!u@h NICK :m"), V{});
  EXPECT_EQ(Members("#c"), V{"n"});
}

TEST_F(ParserFixture, ColourStrippedLinesInMainPhase) {
  t.IrcOptions.IgnoreColors = true;
  Register();
  // clang-format off
  EXPECT_EQ(Feed(":n!u@h PRIVMSG #c :\x02" "bold\x02 \x03" "4,12red"),
            (V{"ServerQuote(:n!u@h PRIVMSG #c :bold red)", "Channel(#c|bold red|n|u|h)"}));
  // clang-format on
}

// How a prefix splits into parts. The nick ends at the first "!", and a prefix with no "!" is the
// nick as a whole. The host starts after the first "@", so "a@b!c@d" gives host "b!c@d" but user
// host "c@d". Blanks around the prefix are dropped.
TEST(MaskParts, Table) {
  struct M {
    const char* prefix;
    const char *nick, *ident, *host, *userhost;
  };
  const M rows[] = {
      {"n!u@h", "n", "u", "h", "u@h"},
      {"irc.server.net", "irc.server.net", "", "", ""},
      {"n!u", "n", "u", "", "u"},
      {"n@h", "n@h", "", "h", ""},
      {"", "", "", "", ""},
      {" n!u@h.x@y ", "n", "u", "h.x@y", "u@h.x@y"},
      {"a@b!c@d", "a@b", "c", "b!c@d", "c@d"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prefix);
    EXPECT_EQ(TTamble::NickFromMask(r.prefix), r.nick);
    EXPECT_EQ(TTamble::IdentFromMask(r.prefix), r.ident);
    EXPECT_EQ(TTamble::HostFromMask(r.prefix), r.host);
    EXPECT_EQ(TTamble::UserHostFromMask(r.prefix), r.userhost);
  }
}

// Only exact three-digit codes in the lookup table are found. 001 and 422 are handled elsewhere
// and miss here, as do padded, signed, spaced, empty or unknown strings.
TEST(LookupNumeric, TableOrderAndMisses) {
  EXPECT_EQ(TTamble::LookupNumeric("324"), 324);
  EXPECT_EQ(TTamble::LookupNumeric("475"), 475);
  EXPECT_EQ(TTamble::LookupNumeric("376"), 376);
  for (const char* miss : {"001", "422", "0376", "+376", " 376", "376 ", "abc", "", "999"})
    EXPECT_EQ(TTamble::LookupNumeric(miss), -1) << miss;
}

// NextToken cuts at the first blank and removes that one blank, so a double blank yields an empty
// token before "c". On an empty string it returns empty.
TEST(NextToken, SplitsAtFirstBlank) {
  std::string s = "a b  c";
  EXPECT_EQ(TTamble::NextToken(s), "a");
  EXPECT_EQ(s, "b  c");
  EXPECT_EQ(TTamble::NextToken(s), "b");
  EXPECT_EQ(TTamble::NextToken(s), "");
  EXPECT_EQ(TTamble::NextToken(s), "c");
  EXPECT_EQ(s, "");
  EXPECT_EQ(TTamble::NextToken(s), "");
}
