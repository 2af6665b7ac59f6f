/*
 * Tests TTamble's constructor defaults, the order of steps in Loaded, and the CreateClientTamble
 * factory with its stored values. The default nick carries a numeric suffix, so it is checked
 * across many constructions. A Probe subclass logs StartIdent and AfterStarted to show that ident
 * starts before the started event, and only when UseAuth is set. The factory test shows stored
 * values are applied before the caller's binding callback runs, with Loaded coming after both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tamble.h"
#include "platform/rtl.h"

namespace {

using tamble::TTamble;

TEST(CommandsOptions, ConstructorDefaults) {
  // Twenty constructions sample the suffix. Each must be a number from 0 to 998 with no leading
  // zeros or sign, which the IntToStr round trip enforces.
  for (int round = 0; round < 20; ++round) {
    TTamble t;
    ASSERT_EQ(t.IrcOptions.MyNick.rfind("Tamble", 0), 0u);
    // Offset 6 skips the six-letter prefix checked just above.
    const std::string number = t.IrcOptions.MyNick.substr(6);
    ASSERT_FALSE(number.empty());
    const int n = rtl::StrToInt(number);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 998);
    EXPECT_EQ(rtl::IntToStr(n), number);
  }
  TTamble t;
  EXPECT_FALSE(t.IrcOptions.ServerHost.empty());
  EXPECT_EQ(t.IrcOptions.ServerPort, "6667");
  EXPECT_EQ(t.IrcOptions.UserName, "IRC Component");
  EXPECT_EQ(t.IrcOptions.UserIdent, "Tamble");
  EXPECT_EQ(t.AuthOptions.System, "UNIX");
  EXPECT_EQ(t.AuthOptions.Ident, "Tamble");
  // Owner points at the component itself, not null.
  EXPECT_EQ(t.AuthOptions.Owner, &t);
  EXPECT_EQ(t.CtcpOptions.FingerReply, "FooBar");
  EXPECT_EQ(t.CtcpOptions.VersionReply, "Tamble - v2.9.");
  EXPECT_EQ(t.CtcpOptions.ClientInfoReply.rfind("CLIENTINFO Tamble engine, version: 2 9 ", 0), 0u);
  EXPECT_EQ(t.SocksOptions.SocksPassword, tamble::kDefaultSocksPassword);
  EXPECT_FALSE(t.CtcpOptions.AnswerCtcps);
  EXPECT_FALSE(t.AuthOptions.UseAuth);
  EXPECT_FALSE(t.IsConnected());
  t.SetVersionReply("mine");
  EXPECT_EQ(t.CtcpOptions.VersionReply, "mine");
}

// Records the loading step's order.
struct Probe : TTamble {
  // Borrowed pointer to a log owned by the test, which outlives the probe.
  std::vector<std::string>* log;
  explicit Probe(std::vector<std::string>* l) : log(l) {
    AfterStarted = [this](TObject* s) {
      EXPECT_EQ(s, this);
      log->push_back("started");
    };
  }
  // Overridden so no ident service is started during the test; only the call is recorded.
  void StartIdent() override { log->push_back("ident"); }
};

// UseAuth defaults to false, so the first Loaded only raises AfterStarted.
TEST(CommandsOptions, LoadedStartsIdentOnlyWhenAsked) {
  std::vector<std::string> log;
  Probe off(&log);
  off.Loaded();
  EXPECT_EQ(log, std::vector<std::string>({"started"}));
  log.clear();
  Probe on(&log);
  on.AuthOptions.UseAuth = true;
  on.Loaded();
  EXPECT_EQ(log, std::vector<std::string>({"ident", "started"}));
}

TEST(CommandsOptions, ClientComponentCarriesItsStoredValues) {
  auto irc = tamble::CreateClientTamble();
  EXPECT_EQ(irc->IrcOptions.MyNick, "Tamble432");
  EXPECT_EQ(irc->IrcOptions.ServerPort, "6667");
  EXPECT_EQ(irc->IrcOptions.UserName, "IRC Component");
  EXPECT_EQ(irc->IrcOptions.UserIdent, "Tamble");
  EXPECT_TRUE(irc->IrcOptions.IgnoreColors);
  EXPECT_EQ(irc->IrcOptions.DefaultQuitMessage, "DE MZZL!!!!!");
  EXPECT_EQ(irc->CtcpOptions.VersionReply, "Tamble - v2.9.");
  EXPECT_EQ(irc->CtcpOptions.FingerReply, "FooBar");
  EXPECT_FALSE(irc->CtcpOptions.ReplyOnPing);
  EXPECT_FALSE(irc->CtcpOptions.AnswerCtcps);
  EXPECT_EQ(irc->SocksOptions.SocksAuthentication, tamble::TSocksAuthentication::socksNoAuthentication);
  EXPECT_EQ(irc->AuthOptions.System, "Tamble");
  EXPECT_EQ(irc->AuthOptions.Ident, "QuiboIRC");
  EXPECT_FALSE(irc->AuthOptions.UseAuth);
  // UseAuth and Enabled are separate flags, and both are off here.
  EXPECT_FALSE(irc->AuthOptions.Enabled);

  // The stored quit message is what an empty quit sends.
  std::vector<std::string> wire;
  irc->QuoteSink = [&](const std::string& l) { wire.push_back(l); };
  irc->Quit("");
  EXPECT_EQ(wire, std::vector<std::string>({"QUIT :DE MZZL!!!!!\r\n"}));
}

// The callback runs after the values are applied and before Loaded. That is why an AfterStarted
// bound inside it fires exactly once, with the overridden nick.
TEST(CommandsOptions, FactoryLoadsAfterApplyingAndBinding) {
  tamble::TTambleStoredValues values = tamble::ClientStoredValues();
  values.MyNick = "Other";
  std::vector<std::string> started;
  auto irc = tamble::CreateClientTamble(
      [&](TTamble& t) {
        EXPECT_EQ(t.IrcOptions.MyNick, "Other");  // values are in place before the binding
        t.AfterStarted = [&](TObject* s) { started.push_back(static_cast<TTamble*>(s)->IrcOptions.MyNick); };
      },
      values);
  EXPECT_EQ(started, std::vector<std::string>({"Other"}));
}

}  // namespace
