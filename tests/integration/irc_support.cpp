/*
 * Supplies what the IRC tests share: one ngircd server and a client wrapper around the component.
 * A gtest global environment starts the server before any test and stops it after the last one.
 * Each IrcClient owns a component aimed at loopback under the given nick, and its event handlers
 * append text entries to the client's Log, which Saw, Find and Dump then search or print.
 */
#include "irc_support.h"

#include <algorithm>
#include <initializer_list>

#include "support/TambleEvents.h"

namespace irctest {
namespace {

using testsupport::EventText;

// The function-local static creates the server on first call, so the environment, ServerPort and
// ServerLog all reach the same instance whatever the order of global construction.
testsupport::NgircdServer& Server() {
  static testsupport::NgircdServer server;
  return server;
}

class IrcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    testsupport::EnsureQtApp();
    Server().Start();
  }
  void TearDown() override { Server().Stop(); }
};

// Registering at namespace scope hooks the environment in during static initialization; the
// pointer is kept only so that the call runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IrcEnvironment);

}  // namespace

int ServerPort() { return Server().Port(); }
std::string ServerLog() { return Server().Log(); }

IrcClient::IrcClient(const std::string& Nick) : FIrc(std::make_unique<tamble::TTamble>()) {
  tamble::TTamble& t = *FIrc;
  t.IrcOptions.MyNick = Nick;
  t.IrcOptions.UserIdent = Nick;
  t.IrcOptions.UserName = "Test " + Nick;
  t.IrcOptions.ServerHost = "127.0.0.1";
  testsupport::RecordTambleEvents(t, Log);
  // The handlers hold a pointer to Log, so the deleted copy operations are what keep that pointer
  // valid for the client's life.
  auto* ev = &Log;
  using S = const std::string&;
  t.SocketConnect = [ev](TObject*) { ev->push_back("Connected()"); };
  t.SocketDisconnect = [ev](TObject*) { ev->push_back("Disconnected()"); };
  // The code is written in decimal, giving entries such as "SocketError(20015)".
  t.SocketError = [ev](TObject*, uint16_t e) { ev->push_back(EventText("SocketError", {std::to_string(e)})); };
  t.OnMessageAction = [ev](TObject*, S n, S text, S d) { ev->push_back(EventText("Action", {n, text, d})); };
}

void IrcClient::Connect(int Port) {
  FIrc->IrcOptions.ServerPort = std::to_string(Port);
  FIrc->Connect();
}

bool IrcClient::Saw(const std::string& Entry) const { return std::find(Log.begin(), Log.end(), Entry) != Log.end(); }

std::string IrcClient::Find(const std::string& Head) const {
  for (const auto& e : Log)
    if (e.rfind(Head, 0) == 0) return e;
  return {};
}

std::string IrcClient::Dump() const {
  std::string r = FIrc->IrcOptions.MyNick + " saw:\n";
  for (const auto& e : Log) r += "  " + e + "\n";
  return r;
}

bool RegisterAll(std::initializer_list<IrcClient*> Clients, int TimeoutMs) {
  // Every connection is started before the wait begins, so the clients register side by side
  // rather than one after another.
  for (IrcClient* c : Clients) c->Connect();
  return testsupport::WaitUntil(
      [&] { return std::all_of(Clients.begin(), Clients.end(), [](IrcClient* c) { return c->Registered(); }); },
      TimeoutMs);
}

}  // namespace irctest
