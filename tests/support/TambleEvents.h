// Event texts for tests that compare what a TTamble raised: one "Name(arg|arg|...)" per
// raised event, flags as T or F. Header only: the support library does not link the engine.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/tamble.h"

namespace testsupport {

// Joins the arguments with "|" inside parentheses: EventText("Join", {"bob", "host", "#c"}) gives
// "Join(bob|host|#c)", and no arguments give "Join()".
inline std::string EventText(const char* Name, std::initializer_list<std::string> Args) {
  std::string r = std::string(Name) + "(";
  bool first = true;
  for (const auto& a : Args) {
    if (!first) r += "|";
    r += a;
    first = false;
  }
  return r + ")";
}

// Single letters keep flag arguments short inside the "|"-separated text.
inline std::string EventFlag(bool b) { return b ? "T" : "F"; }

// Records the message, user, mode, MOTD, WHOIS and server-error events and the After*
// notifications into Log.
inline void RecordTambleEvents(tamble::TTamble& t, std::vector<std::string>& Log) {
  // The handlers keep this pointer to Log, so Log must outlive every event t raises afterwards.
  // Each assignment below replaces whatever handler t already had.
  auto* ev = &Log;
  using S = const std::string&;
  t.OnServerError = [ev](TObject*, S l) { ev->push_back(EventText("ServerError", {l})); };
  t.OnMessageChannel = [ev](TObject*, S ch, S text, S n, S i, S h) {
    ev->push_back(EventText("Channel", {ch, text, n, i, h}));
  };
  t.OnMessagePrivate = [ev](TObject*, S n, S i, S h, S text) { ev->push_back(EventText("Private", {n, i, h, text})); };
  t.OnMessageNotice = [ev](TObject*, S n, S text) { ev->push_back(EventText("Notice", {n, text})); };
  t.OnUserJoin = [ev](TObject*, S n, S h, S ch) { ev->push_back(EventText("Join", {n, h, ch})); };
  t.OnUserPart = [ev](TObject*, S n, S h, S ch, S r) { ev->push_back(EventText("Part", {n, h, ch, r})); };
  t.OnUserQuit = [ev](TObject*, S n, S u, S h, S r) { ev->push_back(EventText("Quit", {n, u, h, r})); };
  t.OnUserKick = [ev](TObject*, S k, S by, S ch, S r) { ev->push_back(EventText("Kick", {k, by, ch, r})); };
  t.OnUserNickChange = [ev](TObject*, S o, S n) { ev->push_back(EventText("Nick", {o, n})); };
  t.OnUserTopic = [ev](TObject*, S ch, S n, S tp) { ev->push_back(EventText("Topic", {ch, n, tp})); };
  t.OnIRCMode = [ev](TObject*, S n, S d, S m, S p) { ev->push_back(EventText("Mode", {n, d, m, p})); };
  // The end flag becomes T or F, so a final WHOIS line "info" is logged as "Whois(info|T)".
  t.OnIRCWhois = [ev](TObject*, S info, bool end) { ev->push_back(EventText("Whois", {info, EventFlag(end)})); };
  t.OnIRCMotd = [ev](TObject*, S l, bool end) { ev->push_back(EventText("Motd", {l, EventFlag(end)})); };
  t.AfterJoined = [ev](TObject*, S ch) { ev->push_back(EventText("AfterJoined", {ch})); };
  t.AfterParted = [ev](TObject*, S ch) { ev->push_back(EventText("AfterParted", {ch})); };
  t.AfterKicked = [ev](TObject*, S n, S ch, S r) { ev->push_back(EventText("AfterKicked", {n, ch, r})); };
  t.AfterNickChanged = [ev](TObject*, S o, S n) { ev->push_back(EventText("AfterNick", {o, n})); };
  // Written directly; it equals EventText("AfterPing", {}).
  t.AfterServerPing = [ev](TObject*) { ev->push_back("AfterPing()"); };
}

}  // namespace testsupport
