// Names compare the way the server says: the CASEMAPPING of its 005 reply.
#include <gtest/gtest.h>

#include "engine/TambleCaseMap.h"
#include "engine/recorder.h"
#include "engine/tamble.h"
#include "support/TestPeers.h"

using TambleCaseMap::TCaseMapping;

TEST(CaseMapTest, EachMappingFoldsItsOwnCharacters) {
  struct Row {
    TCaseMapping mapping;
    const char* name;
    const char* folded;
  } const rows[] = {
      {TCaseMapping::Rfc1459, "#Mixed[A]\\B~", "#mixed{a}|b^"},
      {TCaseMapping::StrictRfc1459, "#Mixed[A]\\B~", "#mixed{a}|b~"},
      {TCaseMapping::Ascii, "#Mixed[A]\\B~", "#mixed[a]\\b~"},
      // Bytes above 127 are never letters to fold: a server folds ASCII only.
      // clang-format off
      {TCaseMapping::Rfc1459, "N\xC9" "e", "n\xC9" "e"},
      // clang-format on
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(TambleCaseMap::FoldName(r.name, r.mapping), r.folded);
    EXPECT_TRUE(TambleCaseMap::SameName(r.name, r.folded, r.mapping));
  }
  EXPECT_FALSE(TambleCaseMap::SameName("bob[", "BOB{", TCaseMapping::Ascii));
  EXPECT_TRUE(TambleCaseMap::SameName("bob[", "BOB{", TCaseMapping::StrictRfc1459));
  EXPECT_FALSE(TambleCaseMap::SameName("bob~", "bob^", TCaseMapping::StrictRfc1459));
  EXPECT_FALSE(TambleCaseMap::SameName("bob", "bobb"));
}

TEST(CaseMapTest, TheIsupportLineNamesTheMapping) {
  struct Row {
    const char* line;
    bool named;
    TCaseMapping mapping;
  } const rows[] = {
      {":srv 005 me CHANTYPES=# CASEMAPPING=ascii PREFIX=(ov)@+ :are supported by this server", true,
       TCaseMapping::Ascii},
      {":srv 005 me casemapping=Strict-RFC1459 :are supported", true, TCaseMapping::StrictRfc1459},
      {":srv 005 me CASEMAPPING=rfc1459", true, TCaseMapping::Rfc1459},
      // An unknown mapping folds as rfc1459, the protocol's own.
      {":srv 005 me CASEMAPPING=rfc7613 :are supported", true, TCaseMapping::Rfc1459},
      {":srv 005 me NETWORK=x :CASEMAPPING=ascii is only text here", false, TCaseMapping::Rfc1459},
      {":srv 005 me NICKLEN=9 :are supported", false, TCaseMapping::Rfc1459},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    TCaseMapping got = TCaseMapping::Rfc1459;
    EXPECT_EQ(TambleCaseMap::CaseMappingFromIsupport(r.line, got), r.named);
    EXPECT_EQ(got, r.mapping);
  }
}

TEST(CaseMapTest, TheEngineComparesChannelsAndItsOwnNickByTheServersMapping) {
  testsupport::EnsureQtApp();
  tamble::TTamble t;
  EventRecorder rec;
  rec.Attach(t);
  t.IrcOptions.MyNick = "me[1]";
  EXPECT_EQ(t.CaseMapping(), TCaseMapping::Rfc1459);
  t.HandleReceivedLine(":srv 001 me[1] :Welcome");
  t.HandleReceivedLine(":srv 376 me[1] :End of MOTD");

  // rfc1459 until the server says otherwise: "ME{1}" is the own nick, "#A[B]" is "#a{b}".
  t.HandleReceivedLine(":ME{1}!u@h JOIN :#a{b}");
  ASSERT_EQ(t.Channels().Count(), 1);
  EXPECT_NE(t.Channels().Find("#A[B]"), nullptr);
  t.HandleReceivedLine(":amy!u@h JOIN :#A[B]");
  EXPECT_TRUE(t.Channels().Find("#a{b}")->HasUser("amy"));

  // An ascii server: the brackets are other characters.
  t.HandleReceivedLine(":srv 005 me[1] CASEMAPPING=ascii :are supported by this server");
  EXPECT_EQ(t.CaseMapping(), TCaseMapping::Ascii);
  EXPECT_EQ(t.Channels().Find("#A[B]"), nullptr);
  EXPECT_NE(t.Channels().Find("#A{B}"), nullptr);
  EXPECT_FALSE(t.IsOwnNick("ME{1}"));
  EXPECT_TRUE(t.IsOwnNick("ME[1]"));
  EXPECT_EQ(t.FoldName("#A[B]"), "#a[b]");

  // The next connection starts from rfc1459 again, and its registration's 005 sets it.
  t.IrcOptions.ServerHost.clear();
  t.Connect();
  EXPECT_EQ(t.CaseMapping(), TCaseMapping::Rfc1459);
  t.HandleReceivedLine(":srv 005 me[1] CASEMAPPING=strict-rfc1459 :are supported");
  EXPECT_EQ(t.CaseMapping(), TCaseMapping::StrictRfc1459);
  EXPECT_TRUE(t.InRegistration());
}
