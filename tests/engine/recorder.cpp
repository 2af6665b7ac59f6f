#include "engine/recorder.h"

#include <initializer_list>

namespace {
std::string Join(const char* name, std::initializer_list<std::string> args) {
  std::string r = std::string(name) + "(";
  bool first = true;
  for (const auto& a : args) {
    if (!first) r += "|";
    r += a;
    first = false;
  }
  return r + ")";
}
std::string B(bool b) { return b ? "T" : "F"; }
}  // namespace

void EventRecorder::Attach(tamble::TTamble& t) {
  auto* ev = &events;
  using S = const std::string&;
  t.QuoteSink = [this](S w) { sent.push_back(w); };
  t.OnServerQuote = [ev](TObject*, S c) { ev->push_back(Join("ServerQuote", {c})); };
  t.OnServerError = [ev](TObject*, S c) { ev->push_back(Join("ServerError", {c})); };
  t.OnMessageChannel = [ev](TObject*, S ch, S text, S n, S i, S h) {
    ev->push_back(Join("Channel", {ch, text, n, i, h}));
  };
  t.OnMessagePrivate = [ev](TObject*, S n, S i, S h, S text) { ev->push_back(Join("Private", {n, i, h, text})); };
  t.OnMessageNotice = [ev](TObject*, S n, S text) { ev->push_back(Join("Notice", {n, text})); };
  t.OnUserJoin = [ev](TObject*, S n, S h, S ch) { ev->push_back(Join("Join", {n, h, ch})); };
  t.OnUserPart = [ev](TObject*, S n, S h, S ch, S r) { ev->push_back(Join("Part", {n, h, ch, r})); };
  t.OnUserQuit = [ev](TObject*, S n, S u, S h, S r) { ev->push_back(Join("Quit", {n, u, h, r})); };
  t.OnUserKick = [ev](TObject*, S k, S by, S ch, S r) { ev->push_back(Join("Kick", {k, by, ch, r})); };
  t.OnUserNickChange = [ev](TObject*, S o, S n) { ev->push_back(Join("Nick", {o, n})); };
  t.OnUserTopic = [ev](TObject*, S ch, S n, S tp) { ev->push_back(Join("Topic", {ch, n, tp})); };
  t.OnUserInvite = [ev](TObject*, S n, S ch) { ev->push_back(Join("Invite", {n, ch})); };
  t.OnIRCMode = [ev](TObject*, S n, S d, S m, S p) { ev->push_back(Join("Mode", {n, d, m, p})); };
  t.OnIRCNames = [ev](TObject*, S names, S ch, bool end) { ev->push_back(Join("Names", {names, ch, B(end)})); };
  t.OnIRCList = [ev](TObject*, S ch, S tp, int32_t u, bool end) {
    ev->push_back(Join("List", {ch, tp, std::to_string(u), B(end)}));
  };
  t.OnIRCWho = [ev](TObject*, S ch, S n, S u, S h, S name, S srv, S st, S other, bool end) {
    ev->push_back(Join("Who", {ch, n, u, h, name, srv, st, other, B(end)}));
  };
  t.OnIRCWhois = [ev](TObject*, S info, bool end) { ev->push_back(Join("Whois", {info, B(end)})); };
  t.OnIRCMotd = [ev](TObject*, S l, bool end) { ev->push_back(Join("Motd", {l, B(end)})); };
  t.OnIRCNotify = [ev](TObject*, S n) { ev->push_back(Join("Notify", {n})); };
  t.OnIRCNickInUse = [ev](TObject*, S n) { ev->push_back(Join("NickInUse", {n})); };
  t.OnIRCNoSuchNickChannel = [ev](TObject*, S v) { ev->push_back(Join("NoSuchNick", {v})); };
  t.OnIRCCannotJoin = [ev](TObject*, S s, S ch, S n, S r) { ev->push_back(Join("CannotJoin", {s, ch, n, r})); };
  t.AfterJoined = [ev](TObject*, S ch) { ev->push_back(Join("AfterJoined", {ch})); };
  t.AfterParted = [ev](TObject*, S ch) { ev->push_back(Join("AfterParted", {ch})); };
  t.AfterKicked = [ev](TObject*, S n, S ch, S r) { ev->push_back(Join("AfterKicked", {n, ch, r})); };
  t.AfterNickChanged = [ev](TObject*, S o, S n) { ev->push_back(Join("AfterNick", {o, n})); };
  t.AfterServerPing = [ev](TObject*) { ev->push_back("AfterPing()"); };
}
