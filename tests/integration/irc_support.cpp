#include "irc_support.h"

#include <algorithm>
#include <initializer_list>

namespace irctest {
namespace {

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

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new IrcEnvironment);

std::string Joined(const char* Name, std::initializer_list<std::string> Args) {
  std::string r = std::string(Name) + "(";
  bool first = true;
  for (const auto& a : Args) {
    if (!first) r += "|";
    r += a;
    first = false;
  }
  return r + ")";
}

}  // namespace

int ServerPort() { return Server().Port(); }
std::string ServerLog() { return Server().Log(); }

IrcClient::IrcClient(const std::string& Nick) : FIrc(std::make_unique<tamble::TTamble>()) {
  tamble::TTamble& t = *FIrc;
  t.IrcOptions.MyNick = Nick;
  t.IrcOptions.UserIdent = Nick;
  t.IrcOptions.UserName = "Test " + Nick;
  t.IrcOptions.ServerHost = "127.0.0.1";
  auto* ev = &Log;
  using S = const std::string&;
  t.SocketConnect = [ev](TObject*) { ev->push_back("Connected()"); };
  t.SocketDisconnect = [ev](TObject*) { ev->push_back("Disconnected()"); };
  t.SocketError = [ev](TObject*, uint16_t e) { ev->push_back(Joined("SocketError", {std::to_string(e)})); };
  t.OnServerError = [ev](TObject*, S l) { ev->push_back(Joined("ServerError", {l})); };
  t.OnIRCMotd = [ev](TObject*, S l, bool end) { ev->push_back(Joined("Motd", {l, end ? "T" : "F"})); };
  t.OnMessageChannel = [ev](TObject*, S ch, S text, S n, S i, S h) {
    ev->push_back(Joined("Channel", {ch, text, n, i, h}));
  };
  t.OnMessagePrivate = [ev](TObject*, S n, S i, S h, S text) { ev->push_back(Joined("Private", {n, i, h, text})); };
  t.OnMessageNotice = [ev](TObject*, S n, S text) { ev->push_back(Joined("Notice", {n, text})); };
  t.OnMessageAction = [ev](TObject*, S n, S text, S d) { ev->push_back(Joined("Action", {n, text, d})); };
  t.OnUserJoin = [ev](TObject*, S n, S h, S ch) { ev->push_back(Joined("Join", {n, h, ch})); };
  t.OnUserPart = [ev](TObject*, S n, S h, S ch, S r) { ev->push_back(Joined("Part", {n, h, ch, r})); };
  t.OnUserQuit = [ev](TObject*, S n, S u, S h, S r) { ev->push_back(Joined("Quit", {n, u, h, r})); };
  t.OnUserKick = [ev](TObject*, S k, S by, S ch, S r) { ev->push_back(Joined("Kick", {k, by, ch, r})); };
  t.OnUserNickChange = [ev](TObject*, S o, S n) { ev->push_back(Joined("Nick", {o, n})); };
  t.OnUserTopic = [ev](TObject*, S ch, S n, S tp) { ev->push_back(Joined("Topic", {ch, n, tp})); };
  t.OnIRCMode = [ev](TObject*, S n, S d, S m, S p) { ev->push_back(Joined("Mode", {n, d, m, p})); };
  t.OnIRCWhois = [ev](TObject*, S info, bool end) { ev->push_back(Joined("Whois", {info, end ? "T" : "F"})); };
  t.AfterJoined = [ev](TObject*, S ch) { ev->push_back(Joined("AfterJoined", {ch})); };
  t.AfterParted = [ev](TObject*, S ch) { ev->push_back(Joined("AfterParted", {ch})); };
  t.AfterKicked = [ev](TObject*, S n, S ch, S r) { ev->push_back(Joined("AfterKicked", {n, ch, r})); };
  t.AfterNickChanged = [ev](TObject*, S o, S n) { ev->push_back(Joined("AfterNick", {o, n})); };
  t.AfterServerPing = [ev](TObject*) { ev->push_back("AfterPing()"); };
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
  for (IrcClient* c : Clients) c->Connect();
  return testsupport::WaitUntil(
      [&] { return std::all_of(Clients.begin(), Clients.end(), [](IrcClient* c) { return c->Registered(); }); },
      TimeoutMs);
}

}  // namespace irctest
