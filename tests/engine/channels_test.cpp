// Channel member records and the shared text routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/TambleChannels.h"
#include "engine/TambleCommon.h"
#include "platform/rtl.h"

using TambleChannels::TChannels;

namespace {
std::vector<std::string> Order(const TChannels& c) {
  std::vector<std::string> r;
  for (auto& u : c.Users()) r.push_back(std::string(u->IsOp() ? "@" : u->IsVoice() ? "+" : "") + u->GetNick());
  return r;
}
using V = std::vector<std::string>;
}  // namespace

TEST(Channels, NamesImportRankOrder) {
  TChannels c;
  c.AddNames("@a +b c @+d");
  // Only the first prefix character counts: "+d" is an operator whose nick keeps its "+".
  EXPECT_EQ(Order(c), (V{"@+d", "@a", "+b", "c"}));
  // A repeated reply merges: nobody is listed twice, and the flags are the new entry's.
  c.AddNames("a,,@b @a");
  EXPECT_EQ(Order(c), (V{"@+d", "@a", "@b", "c"}));
  c.AddUser("c");
  c.AddUser("@+d");
  EXPECT_EQ(Order(c), (V{"@+d", "@a", "@b", "c"}));
  EXPECT_EQ(c.UserCount(), 4u);
  c.ClearUsers();
  EXPECT_EQ(Order(c), V{});
  EXPECT_FALSE(c.HasUser("a"));
  c.AddNames("a");
  EXPECT_EQ(Order(c), V{"a"});
}

TEST(Channels, EqualNicksKeepArrivalOrder) {
  TChannels c;
  c.AddNames("Bob carol");
  c.AddUser("bob");
  c.AddUser("BOB");
  EXPECT_EQ(Order(c), (V{"Bob", "bob", "BOB", "carol"}));
  c.RenameUser("carol", "bOb");  // joins the equal run after the members that stood before it
  EXPECT_EQ(Order(c), (V{"Bob", "bob", "BOB", "bOb"}));
}

TEST(Channels, RemoveRenameAndModes) {
  TChannels c;
  c.AddNames("a b zed");
  c.RemoveUser("A");  // case matters
  EXPECT_TRUE(c.HasUser("a"));
  c.RemoveUser("@a");
  EXPECT_FALSE(c.HasUser("a"));
  c.RenameUser("zed", "abe");
  EXPECT_EQ(Order(c), (V{"abe", "b"}));
  c.SetUserMode("B", 'o', true);  // case ignored, place kept
  EXPECT_EQ(Order(c), (V{"abe", "@b"}));
  c.SetUserMode("b", 'x', false);
  c.SetUserMode("nobody", 'o', true);
  EXPECT_EQ(Order(c), (V{"abe", "@b"}));
  c.AddUser("c");  // the next join sorts again
  EXPECT_EQ(Order(c), (V{"@b", "abe", "c"}));
  c.SetUserMode("c", 'v', true);
  c.RenameUser("abe", "aaa");  // rename sorts the whole list again
  EXPECT_EQ(Order(c), (V{"@b", "+c", "aaa"}));
}

TEST(Channels, DuplicateMembersAllRemoved) {
  TChannels c;
  c.AddNames("x y z");
  c.RenameUser("z", "x");  // a rename onto a listed nick leaves two members of that nick
  EXPECT_EQ(Order(c), (V{"x", "x", "y"}));
  c.RemoveUser("x");
  EXPECT_EQ(Order(c), V{"y"});
  EXPECT_FALSE(c.HasUser("x"));
  c.AddNames("a b c d e f g");
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) c.RenameUser(n, "g");
  c.RemoveUser("+g");
  EXPECT_EQ(Order(c), V{"y"});
}

TEST(TambleCommon, StripColors) {
  struct R {
    std::string in, out;
  };
  const R rows[] = {
      // clang-format off
      {"\x02" "bold\x02 \x03" "4,12red", "bold red"},
      {"\x03" ",5x", ",5x"},
      {"\x03" "3,x", "x"},
      {"\x03" "12x", "x"},
      {"\x03" "55x", "5x"},
      {"\x03" "01,02x", "x"},
      {"\x03" "1,5x", "x"},
      {"\x03" "4,55x", "5x"},
      {"\x1f" "u\x16" "r\x0f" "p\x1d" "i", "urp\x1d" "i"},
      {"\x03\x02" "4red", "red"},
      {"end\x03", "end"},
      {"a\x03" "1", "a"},
      // clang-format on
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
  };
  for (const auto& r : rows) EXPECT_EQ(TambleCommon::StripColors(r.in), r.out) << r.in;
}

TEST(TambleCommon, IsNumericAndDeleteAll) {
  for (const char* yes : {"1", "001", " 42", "-7", "+7", "$1F", "0x1f", "X10", "2147483647", "$FFFFFFFF"})
    EXPECT_TRUE(TambleCommon::IsNumeric(yes)) << yes;
  for (const char* no : {"", " ", "1a", "12 ", "2147483648", "$", "0x", "--1", "NOTICE"})
    EXPECT_FALSE(TambleCommon::IsNumeric(no)) << no;
  EXPECT_EQ(TambleCommon::DeleteAll("aabb", "ab"), "");
  EXPECT_EQ(TambleCommon::DeleteAll("xaxbx", "x"), "ab");
  EXPECT_EQ(TambleCommon::DeleteAll("abc", ""), "abc");
}

TEST(TambleCommon, SplitLineGivesEveryParameterATrailingOneIncluded) {
  struct Row {
    std::string line, prefix, command;
    std::vector<std::string> params;
    bool trailing;
  } rows[] = {
      {":srv 324 me #kk +knt :sek2", "srv", "324", {"me", "#kk", "+knt", "sek2"}, true},
      {":srv 324 me #kk +ntkl sek2 10", "srv", "324", {"me", "#kk", "+ntkl", "sek2", "10"}, false},
      {":n!u@h PRIVMSG #c :two words :and colons", "n!u@h", "PRIVMSG", {"#c", "two words :and colons"}, true},
      {":n!u@h PART #c :", "n!u@h", "PART", {"#c", ""}, true},
      {"PING srv", "", "PING", {"srv"}, false},
      {":srv  001   me  :Welcome", "srv", "001", {"me", "Welcome"}, true},
      {":srv 001", "srv", "001", {}, false},
      {"", "", "", {}, false},
  };
  TambleCommon::TLineParts parts;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    TambleCommon::SplitLine(r.line, parts);
    EXPECT_EQ(parts.Prefix, r.prefix);
    EXPECT_EQ(parts.Command, r.command);
    EXPECT_EQ(std::vector<std::string>(parts.Params.begin(), parts.Params.end()), r.params);
    EXPECT_EQ(parts.Trailing, r.trailing);
  }
  TambleCommon::SplitLine(":srv 324 me #c +kl key 10", parts);
  EXPECT_EQ(parts.ParamsFrom(2), " +kl key 10");
  EXPECT_EQ(parts.Param(9), "");
}

TEST(Channels, BurstOfJoinsModesAndQuits) {
  // Members who change mode and leave in large numbers must not leave stale bookkeeping.
  TChannels c;
  for (int round = 0; round < 3; ++round) {
    const std::string p = "r" + std::to_string(round) + "u";
    for (int i = 0; i < 200; ++i) c.AddUser(p + std::to_string(i));
    for (int i = 0; i < 200; i += 2) c.SetUserMode("R" + std::to_string(round) + "U" + std::to_string(i), 'v', true);
    for (int i = 0; i < 200; ++i)
      if (i % 3) c.RemoveUser(p + std::to_string(i));
    c.AddUser("late");
  }
  std::size_t voiced = 0;
  for (auto& u : c.Users()) voiced += u->IsVoice();
  EXPECT_EQ(c.UserCount(), 3u * 67 + 1);  // "late" joined three times, listed once
  EXPECT_EQ(c.Users().size(), c.UserCount());
  EXPECT_EQ(voiced, 3u * 34);
  EXPECT_EQ(c.Users().front()->GetNick(), "r0u0");  // voiced first, then by CompareText
  EXPECT_TRUE(c.Users().front()->IsVoice());
}

namespace {

// The member list as the plain rules describe it: sorted after every import, join and
// rename, left alone by mode changes, departures taken out in place.
struct ModelList {
  struct M {
    std::string nick;
    bool op = false, voice = false;
  };
  std::vector<M> users;

  static M Entry(std::string_view e) {
    M m;
    if (!e.empty() && e[0] == '@') {
      m.op = true;
      e.remove_prefix(1);
    } else if (!e.empty() && e[0] == '+') {
      m.voice = true;
      e.remove_prefix(1);
    }
    m.nick = std::string(e);
    return m;
  }
  void Sort() {
    std::stable_sort(users.begin(), users.end(), [](const M& a, const M& b) {
      const int ra = a.op ? 1 : a.voice ? 2 : 3, rb = b.op ? 1 : b.voice ? 2 : 3;
      if (ra != rb) return ra < rb;
      return rtl::CompareText(a.nick, b.nick) < 0;
    });
  }
  // A listed nick (the first member of exactly that nick) takes the entry's flags.
  void Merge(std::string_view e) {
    const M m = Entry(e);
    for (auto& u : users)
      if (u.nick == m.nick) {
        u.op = m.op;
        u.voice = m.voice;
        return;
      }
    users.push_back(m);
  }
  void AddNames(std::string names) {
    std::replace(names.begin(), names.end(), ' ', ',');
    std::size_t i = 0;
    while (i <= names.size()) {
      const auto j = std::min(names.find(',', i), names.size());
      if (j > i) Merge(std::string_view(names).substr(i, j - i));
      i = j + 1;
    }
    Sort();
  }
  void AddUser(const std::string& nick) {
    Merge(nick);
    Sort();
  }
  void RemoveUser(std::string_view nick) {
    if (!nick.empty() && (nick[0] == '+' || nick[0] == '@')) nick.remove_prefix(1);
    for (std::size_t i = users.size(); i-- > 0;)
      if (users[i].nick == nick) users.erase(users.begin() + static_cast<std::ptrdiff_t>(i));
  }
  void RenameUser(const std::string& from, const std::string& to) {
    for (auto& m : users)
      if (m.nick == from) {
        m.nick = to;
        Sort();
        return;
      }
  }
  void SetUserMode(const std::string& nick, char mode, bool value) {
    for (auto& m : users)
      if (rtl::AnsiSameText(m.nick, nick)) {
        if (mode == 'o') m.op = value;
        if (mode == 'v') m.voice = value;
        return;
      }
  }
  std::vector<std::string> Order() const {
    std::vector<std::string> r;
    for (auto& m : users) r.push_back(std::string(m.op ? "@" : m.voice ? "+" : "") + m.nick);
    return r;
  }
};

}  // namespace

TEST(Channels, DeferredOrderMatchesSortingEveryTime) {
  // Few nicks with case variants (ASCII and CP1252) so duplicates and equal-ranked ties
  // are common; the order is looked at only now and then, so the deferred sort is exercised.
  const char* nicks[] = {"a", "A", "b", "B", "ab", "aB", "zed", "ZED", "\xC4x", "\xE4x", "+p"};
  const char* marks[] = {"", "", "", "@", "+"};
  std::mt19937 rng(20240611);
  auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
  for (int run = 0; run < 800; ++run) {
    TChannels c;
    ModelList m;
    std::string log;
    for (int step = 0; step < 40; ++step) {
      const std::string nick = pick(nicks);
      switch (rng() % 6) {
        case 0: {
          std::string names;
          for (int k = rng() % 4; k >= 0; --k)
            names += std::string(pick(marks)) + pick(nicks) + (rng() % 2 ? " " : ",");
          c.AddNames(names);
          m.AddNames(names);
          log += "names(" + names + ") ";
          break;
        }
        case 1: {
          const std::string entry = pick(marks) + nick;
          c.AddUser(entry);
          m.AddUser(entry);
          log += "join(" + entry + ") ";
          break;
        }
        case 2:
          c.RemoveUser(nick);
          m.RemoveUser(nick);
          log += "remove(" + nick + ") ";
          break;
        case 3: {
          const std::string to = pick(nicks);
          c.RenameUser(nick, to);
          m.RenameUser(nick, to);
          log += "rename(" + nick + "," + to + ") ";
          break;
        }
        default: {
          const char mode = "ovx"[rng() % 3];
          const bool value = rng() % 2;
          c.SetUserMode(nick, mode, value);
          m.SetUserMode(nick, mode, value);
          log += std::string("mode(") + nick + "," + mode + (value ? "+" : "-") + ") ";
          break;
        }
      }
      if (rng() % 5 == 0) {
        ASSERT_EQ(Order(c), m.Order()) << "run " << run << ": " << log;
        log += "look ";
      }
      ASSERT_EQ(c.HasUser(nick), std::any_of(m.users.begin(), m.users.end(), [&](auto& u) { return u.nick == nick; }));
    }
    ASSERT_EQ(Order(c), m.Order()) << "run " << run << ": " << log;
    ASSERT_EQ(c.UserCount(), m.users.size());
  }
}

TEST(Channels, NicksOfEveryLengthAndByteSortLikeCompareText) {
  // Nicks sharing long beginnings, with the bytes around the letters ("[", "_", "`", "{")
  // and bytes above 127, so the packed sort keys and the case folding of the nick index
  // are held to CompareText and the locale comparison.
  const char alphabet[] = "aAzZ_[`{09\xE4\xC4\xFF";
  std::mt19937 rng(7);
  for (int run = 0; run < 50; ++run) {
    TChannels c;
    ModelList m;
    std::string names;
    for (int k = 0; k < 300; ++k) {
      std::string nick = std::string("prefix_shared_").substr(0, rng() % 15);
      for (int len = 1 + rng() % 12; len > 0; --len) nick += alphabet[rng() % (sizeof alphabet - 1)];
      names += std::string(k % 5 == 0 ? "@" : k % 7 == 0 ? "+" : "") + nick + " ";
    }
    c.AddNames(names);
    m.AddNames(names);
    ASSERT_EQ(Order(c), m.Order()) << "run " << run;
    for (const auto& u : m.users) {
      const std::string upper = rtl::UpperCase(u.nick);
      c.SetUserMode(upper, 'v', true);  // found ignoring case, whatever the length
      m.SetUserMode(upper, 'v', true);
    }
    c.AddUser("late");
    m.AddUser("late");
    ASSERT_EQ(Order(c), m.Order()) << "run " << run;
  }
}
