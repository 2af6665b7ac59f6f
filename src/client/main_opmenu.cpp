// The operator items of the nick-list menu: op, deop, voice, devoice, kick, ban and their
// combinations for the users of the active channel, and the state a pending kick or ban
// carries to the kick timer and the WHOIS reply.

#include "client/main.h"
#include "client/msgdialog.h"
#include "platform/guard.h"
#include "platform/rtl.h"
#include "widgets/keys.h"

namespace main_unit {

std::string KickNick, KickChannel, KickReason;
std::string BanNick, BanChannel;
std::string ManualKey;

void ClearPendingBan() {
  KickBanPending = false;
  BanNick.clear();
  BanChannel.clear();
}

namespace {

// The active channel as the operator items see it.
struct TOpTarget {
  std::string Channel;  // the active tab's caption
  TListBox* List = nullptr;
  TMemo* Memo = nullptr;
};

// The active channel, when the user may act in it as its operator. Otherwise the channel's
// tab says why (the own entry has no "@") and the result has no list.
TOpTarget OperatorTarget(Tfrm_main& f) {
  TOpTarget t;
  TTabSheet* page = f.PageControl1->ActivePage();
  if (!page) return t;
  const int32_t idx = f.GetWindowIndex(rtl::LowerCase(page->Caption()), "Channel");
  CurrentWindowIndex = idx;
  if (idx < 0 || idx >= static_cast<int32_t>(ChannelListBoxes.size()) ||
      idx >= static_cast<int32_t>(ChannelMemos.size()))
    return t;
  TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(idx)];
  TMemo* memo = ChannelMemos[static_cast<std::size_t>(idx)];
  const std::string& me = f.irc->IrcOptions.MyNick;
  for (const std::string& entry : lb->Items()) {
    if (entry == me || (entry.find(me) != std::string::npos && entry.find('+') != std::string::npos)) {
      memo->Lines.Add(uCommon::TimeStamp() + "*E* " + me + ": You" + "'" + "re not channel operator");
      return t;
    }
  }
  t.Channel = page->Caption();
  t.List = lb;
  t.Memo = memo;
  return t;
}

// The selected entries of a nick list, in list order.
std::vector<std::string> SelectedEntries(const TListBox* lb) {
  std::vector<std::string> r;
  for (int i = 0; i < lb->Count(); ++i)
    if (lb->Selected(i)) r.push_back(lb->Strings(i));
  return r;
}

// The nick of the focused entry without its marks, "" when no entry has the focus.
std::string FocusedNick(const TListBox* lb) {
  const int i = lb->ItemIndex();
  if (i < 0 || i >= lb->Count()) return {};
  return NickListBare(lb->Strings(i));
}

bool Has(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// The focused nick of the active channel's list and the channel, when the user may act on
// it as operator; Nick is empty otherwise.
struct TOpPick {
  std::string Channel;
  std::string Nick;
};

TOpPick FocusedPick(Tfrm_main& f) {
  const TOpTarget t = OperatorTarget(f);
  if (!t.List) return {};
  return {t.Channel, FocusedNick(t.List)};
}

// Whom the kick dialog or the kick timer kicks.
void NoteKick(const TOpPick& p) {
  KickNick = p.Nick;
  KickChannel = p.Channel;
}

// A kick without a reason, sent by the kick timer.
void QueueKick(Tfrm_main& f, const TOpPick& p) {
  NoteKick(p);
  KickReason.clear();
  f.TimerKick->SetEnabled(true);
}

// Whom the ban is for; the WHOIS reply supplies the address it bans.
void NoteBan(const TOpPick& p) {
  KickBanPending = true;
  BanNick = p.Nick;
  BanChannel = p.Channel;
}

void AskBan(Tfrm_main& f, const TOpPick& p) {
  NoteBan(p);
  f.irc->Whois(p.Nick);
}

void OpenKickDialog() {
  if (!msgdialog::kickmsg) return;
  msgdialog::kickmsg->SetLabel("Reason");
  msgdialog::MessageDialogMode = "kick";
  msgdialog::kickmsg->ShowDialog();
}

}  // namespace

void Tfrm_main::BuildOperatorMenu() {
  Control1 = pop_Users->addMenu("Control");
  Control1->setObjectName("Control1");
  auto item = [this](const char* caption, const char* name, void (Tfrm_main::*handler)()) {
    QAction* a = Control1->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, handler] { guard::Run([this, handler] { (this->*handler)(); }); });
    return a;
  };
  Op1 = item("Op", "Op", &Tfrm_main::OpClick);
  Deop1 = item("Deop", "Deop", &Tfrm_main::DeopClick);
  voice1 = item("Voice", "voice", &Tfrm_main::voiceClick);
  Devoice1 = item("Devoice", "Devoice", &Tfrm_main::DevoiceClick);
  Control1->addSeparator();
  Kick1 = item("Kick", "Kick", &Tfrm_main::KickClick);
  kickwhy1 = item("Kick (why)", "kickwhy", &Tfrm_main::kickwhyClick);
  Control1->addSeparator();
  Ban1 = item("Ban", "Ban", &Tfrm_main::BanClick);
  BanKick1 = item("Ban, Kick", "BanKick", &Tfrm_main::BanKickClick);
  BanKickwhy1 = item("Ban, Kick (why)", "BanKickwhy", &Tfrm_main::BanKickwhyClick);
}

void Tfrm_main::ListboxMouseDown(Qt::MouseButton Button, int, int) {
  if (Button == Qt::RightButton) pop_Users->popup(ContextMenuPoint());
}

void Tfrm_main::OpClick() {
  const TOpTarget t = OperatorTarget(*this);
  if (!t.List) return;
  for (std::string entry : SelectedEntries(t.List)) {
    if (Has(entry, '@')) continue;
    if (Has(entry, '+')) entry.erase(0, 1);
    irc->Op(entry, t.Channel);
  }
}

void Tfrm_main::DeopClick() {
  const TOpTarget t = OperatorTarget(*this);
  if (!t.List) return;
  for (const std::string& entry : SelectedEntries(t.List))
    if (Has(entry, '@')) irc->Deop(NickListBare(entry), t.Channel);
}

void Tfrm_main::voiceClick() {
  const TOpTarget t = OperatorTarget(*this);
  if (!t.List) return;
  for (const std::string& entry : SelectedEntries(t.List))
    if (!Has(entry, '@') && !Has(entry, '+')) irc->Quote("MODE " + t.Channel + " +v " + entry);
}

void Tfrm_main::DevoiceClick() {
  const TOpTarget t = OperatorTarget(*this);
  if (!t.List) return;
  for (const std::string& entry : SelectedEntries(t.List))
    if (!Has(entry, '@') && Has(entry, '+')) irc->Quote("MODE " + t.Channel + " -v " + NickListBare(entry));
}

void Tfrm_main::KickClick() {
  const TOpPick p = FocusedPick(*this);
  if (p.Nick.empty()) return;
  QueueKick(*this, p);
}

void Tfrm_main::kickwhyClick() {
  const TOpPick p = FocusedPick(*this);
  if (p.Nick.empty()) return;
  NoteKick(p);
  OpenKickDialog();
}

void Tfrm_main::BanClick() {
  const TOpPick p = FocusedPick(*this);
  if (p.Nick.empty()) return;
  AskBan(*this, p);
}

void Tfrm_main::BanKickClick() {
  const TOpPick p = FocusedPick(*this);
  if (p.Nick.empty()) return;
  AskBan(*this, p);
  QueueKick(*this, p);
}

void Tfrm_main::BanKickwhyClick() {
  const TOpPick p = FocusedPick(*this);
  if (p.Nick.empty()) return;
  NoteKick(p);
  NoteBan(p);
  OpenKickDialog();
}

}  // namespace main_unit
