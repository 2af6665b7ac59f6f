// Channel member records and the shared text routines.
#include <gtest/gtest.h>

#include "engine/TambleChannels.h"
#include "engine/TambleCommon.h"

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
  c.AddNames("@a,,+b");
  EXPECT_EQ(Order(c), (V{"@+d", "@a", "@a", "+b", "+b", "c"}));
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
  c.AddNames("x x y");
  c.RemoveUser("x");
  EXPECT_EQ(Order(c), V{"y"});
  EXPECT_FALSE(c.HasUser("x"));
}

TEST(TambleCommon, StripColors) {
  struct R {
    std::string in, out;
  };
  const R rows[] = {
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
  EXPECT_EQ(c.UserCount(), 3u * 67 + 3);
  EXPECT_EQ(c.Users().size(), c.UserCount());
  EXPECT_EQ(voiced, 3u * 34);
  EXPECT_EQ(c.Users().front()->GetNick(), "r0u0");  // voiced first, then by CompareText
  EXPECT_TRUE(c.Users().front()->IsVoice());
}
