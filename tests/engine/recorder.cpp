/*
 * Attach first lets RecordTambleEvents bind its handlers to events. It then adds handlers that
 * append the remaining events as EventText text, and it collects each outgoing quote in sent, so a
 * test can compare both in order.
 */
#include "engine/recorder.h"

#include "support/TambleEvents.h"

using testsupport::EventFlag;
using testsupport::EventText;

void EventRecorder::Attach(tamble::TTamble& t) {
  testsupport::RecordTambleEvents(t, events);
  // Every handler holds a pointer into this recorder, so it must outlive any raise of them.
  auto* ev = &events;
  using S = const std::string&;
  t.QuoteSink = [this](S w) { sent.push_back(w); };
  t.OnServerQuote = [ev](TObject*, S c) { ev->push_back(EventText("ServerQuote", {c})); };
  t.OnUserInvite = [ev](TObject*, S n, S ch) { ev->push_back(EventText("Invite", {n, ch})); };
  t.OnIRCNames = [ev](TObject*, S names, S ch, bool end) {
    // EventFlag turns the end flag into text so it can sit among the string arguments.
    ev->push_back(EventText("Names", {names, ch, EventFlag(end)}));
  };
  t.OnIRCList = [ev](TObject*, S ch, S tp, int32_t u, bool end) {
    // The user count becomes decimal text, e.g. 42 gives "42".
    ev->push_back(EventText("List", {ch, tp, std::to_string(u), EventFlag(end)}));
  };
  t.OnIRCWho = [ev](TObject*, S ch, S n, S u, S h, S name, S srv, S st, S other, bool end) {
    ev->push_back(EventText("Who", {ch, n, u, h, name, srv, st, other, EventFlag(end)}));
  };
  t.OnIRCNotify = [ev](TObject*, S n) { ev->push_back(EventText("Notify", {n})); };
  t.OnIRCNickInUse = [ev](TObject*, S n) { ev->push_back(EventText("NickInUse", {n})); };
  t.OnIRCNoSuchNickChannel = [ev](TObject*, S v) { ev->push_back(EventText("NoSuchNick", {v})); };
  t.OnIRCCannotJoin = [ev](TObject*, S s, S ch, S n, S r) { ev->push_back(EventText("CannotJoin", {s, ch, n, r})); };
}
