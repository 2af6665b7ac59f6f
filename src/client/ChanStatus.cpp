/*
 * A tool window that shows and edits one channel's topic, ban list and modes, which are kept in
 * that channel's record in ChatWindows. FormShow takes the channel from the caption of the active
 * tab into StatusChannel, fills the fields from its record and keeps a snapshot of what it showed.
 * The Ok button compares the fields with that snapshot and sends only the differences: a topic
 * change and at most one MODE line. AddBan, RemoveBan and SetChanModes update the records as
 * replies arrive, and every record look-up also sets CurrentWindowNr.
 */
#include "client/ChanStatus.h"

#include <QGroupBox>
#include <QLabel>

#include "client/main.h"
#include "client/uCommon.h"
#include "platform/guard.h"
#include "platform/rtl.h"
#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace chanstatus {

// The channel the dialog shows, as the tab caption gave it; Ok, Remove and RemoveBan all go by it.
std::string StatusChannel;
// Set by the constructor and reset only by the destructor of that same window.
Tfrm_ChanStatus* frm_ChanStatus = nullptr;

namespace {

using main_unit::ChatWindows;
using main_unit::frm_main;

// The record of Channel (found by its lower-cased name), nullptr when it has none. The
// position found is left in CurrentWindowNr.
uCommon::TChatWindow* Record(const std::string& Channel) {
  if (!frm_main) return nullptr;
  const int32_t nr = frm_main->GetWindowNr(rtl::LowerCase(Channel));
  // Set even when no record is found, so a caller reads the position, negative included.
  main_unit::CurrentWindowNr = nr;
  if (nr < 0 || nr >= static_cast<int32_t>(ChatWindows.size())) return nullptr;
  return ChatWindows[static_cast<std::size_t>(nr)].get();
}

// Without a space the whole string comes back. Ban lines begin with their mask, so this reads the
// mask back from a line that BanLine made.
std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

}  // namespace

// The mask comes first so FirstWord can recover it: mask *!*@h set by op gives "*!*@h set by op @
// " followed by the time.
std::string BanLine(const std::string& Mask, const std::string& SetBy, datetime::TDateTime When) {
  return Mask + " set by " + SetBy + " @ " + datetime::FormatDateTime("MMM dd - h:nn am/pm", When);
}

Tfrm_ChanStatus::Tfrm_ChanStatus(QWidget* parent) : QWidget(parent) {
  frm_ChanStatus = this;
  // A dialog just made shows no channel until FormShow runs.
  StatusChannel.clear();
  BuildForm();
}

Tfrm_ChanStatus::~Tfrm_ChanStatus() {
  if (frm_ChanStatus == this) frm_ChanStatus = nullptr;
  StatusChannel.clear();
}

void Tfrm_ChanStatus::BuildForm() {
  setObjectName("frm_ChanStatus");
  setWindowTitle("Channel Status");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  formscale::SetClientSize(this, 449, 345);

  auto* lblTopic = new QLabel("Channel Topic:", this);
  formscale::SetBounds(lblTopic, 8, 8, 200, 16);
  ed_channeltopic = new TEdit(this);
  ed_channeltopic->setObjectName("ed_channeltopic");
  lblTopic->setBuddy(ed_channeltopic);
  ed_channeltopic->SetBounds(8, 26, 433, 21);
  ed_channeltopic->OnKeyPress = [this](int& Key) { ed_channeltopicKeyPress(Key); };

  auto* lblBans = new QLabel("Channel Banlist:", this);
  formscale::SetBounds(lblBans, 8, 56, 200, 16);
  lb_ChannelBanlist = new TListBox(this);
  lb_ChannelBanlist->setObjectName("lb_ChannelBanlist");
  lblBans->setBuddy(lb_ChannelBanlist);
  lb_ChannelBanlist->SetBounds(8, 74, 353, 121);
  btn_StatusRemove = new TButton("Remove", this);
  btn_StatusRemove->setObjectName("btn_StatusRemove");
  btn_StatusRemove->SetBounds(368, 74, 73, 25);
  btn_StatusRemove->OnClick = [this] { btn_StatusRemoveClick(); };

  auto* modes = new QGroupBox("Channel Modes", this);
  formscale::SetBounds(modes, 8, 202, 433, 101);
  auto box = [modes](const char* name, const char* caption, int left, int top) {
    auto* b = new TCheckBox(caption, modes);
    b->setObjectName(name);
    b->SetBounds(left, top, 150, 17);
    return b;
  };
  cb_OpTopic = box("cb_OpTopic", "Only ops set Topic", 8, 18);
  cb_NoExtMsg = box("cb_NoExtMsg", "No external messages", 8, 38);
  cb_InviteOnly = box("cb_InviteOnly", "Invite only", 8, 58);
  cb_Moderated = box("cb_Moderated", "Moderated", 8, 78);
  cb_Key = box("cb_Key", "Key:", 168, 18);
  // Narrower than box makes it, so the key field fits to its right; the limit box is narrowed the
  // same way below.
  cb_Key->SetBounds(168, 18, 60, 17);
  ed_Key = new TEdit(modes);
  ed_Key->setObjectName("ed_Key");
  ed_Key->setAccessibleName("Key");
  ed_Key->SetBounds(232, 16, 120, 21);
  // Both value fields stay disabled until their box is ticked; the OnClick handlers below keep
  // them in step.
  ed_Key->setEnabled(false);
  cb_UserLimit = box("cb_UserLimit", "Limit to:", 168, 42);
  cb_UserLimit->SetBounds(168, 42, 64, 17);
  ed_UserLimit = new TEdit(modes);
  ed_UserLimit->setObjectName("ed_UserLimit");
  ed_UserLimit->setAccessibleName("Limit to users");
  ed_UserLimit->SetBounds(232, 40, 50, 21);
  ed_UserLimit->setEnabled(false);
  auto* users = new QLabel("users", modes);
  formscale::SetBounds(users, 288, 42, 40, 17);
  cb_Private = box("cb_Private", "Private", 168, 62);
  cb_Secret = box("cb_Secret", "Secret", 168, 80);
  cb_Key->OnClick = [this] { ed_Key->setEnabled(cb_Key->Checked()); };
  cb_UserLimit->OnClick = [this] { ed_UserLimit->setEnabled(cb_UserLimit->Checked()); };

  btn_StatusOk = new TButton("Ok", this);
  btn_StatusOk->setObjectName("btn_StatusOk");
  btn_StatusOk->SetBounds(128, 312, 75, 25);
  btn_StatusOk->OnClick = [this] { btn_StatusOkClick(); };
  btn_StatusCancel = new TButton("Cancel", this);
  btn_StatusCancel->setObjectName("btn_StatusCancel");
  btn_StatusCancel->SetBounds(240, 312, 75, 25);
  btn_StatusCancel->OnClick = [this] { btn_StatusCancelClick(); };

  CancelOnEscape(this, [this] { btn_StatusCancelClick(); });

  // TimerTimer turns the timer off at its first tick, so each FormShow gives exactly one delayed
  // focus grab.
  Timer = new TTimer(this, 100, false);
  Timer->setObjectName("Timer");
  Timer->SetOnTimer([this] { TimerTimer(); });
}

void Tfrm_ChanStatus::ShowStatus() {
  if (frm_main) CentreOver(this, frm_main->geometry());
  FormShow();
  show();
  raise();
}

void Tfrm_ChanStatus::FormShow() {
  lb_ChannelBanlist->Clear();
  // The dialog is for the active tab; when no record is found for that caption, the topic and ban
  // list are left empty and no box is ticked.
  StatusChannel = frm_main ? frm_main->PageControl1->ActiveCaption() : std::string();
  const uCommon::TChatWindow* rec = Record(StatusChannel);

  ed_channeltopic->SetText(rec ? rec->Topic : std::string());
  FShownTopic = ed_channeltopic->Text();
  if (rec)
    for (const auto& l : rec->BanList) lb_ChannelBanlist->Add(l);

  // Everything is cleared first, so nothing from the channel shown last remains.
  for (TCheckBox* b :
       {cb_OpTopic, cb_NoExtMsg, cb_InviteOnly, cb_Moderated, cb_Key, cb_UserLimit, cb_Private, cb_Secret})
    b->SetChecked(false);
  ed_Key->setEnabled(false);
  ed_Key->clear();
  ed_UserLimit->setEnabled(false);
  ed_UserLimit->clear();
  // The first character, the sign, is dropped: Modes "+ntk" gives n, t and k. Letters without a
  // box are ignored.
  const std::string letters = rec && !rec->Modes.empty() ? rec->Modes.substr(1) : std::string();
  for (char c : letters) {
    switch (c) {
      case 's': cb_Secret->SetChecked(true); break;
      case 'm': cb_Moderated->SetChecked(true); break;
      case 'n': cb_NoExtMsg->SetChecked(true); break;
      case 't': cb_OpTopic->SetChecked(true); break;
      case 'i': cb_InviteOnly->SetChecked(true); break;
      case 'p': cb_Private->SetChecked(true); break;
      case 'l':
        cb_UserLimit->SetChecked(true);
        ed_UserLimit->setEnabled(true);
        ed_UserLimit->SetText(rec->Limit);
        break;
      case 'k':
        cb_Key->SetChecked(true);
        ed_Key->setEnabled(true);
        ed_Key->SetText(rec->ChannelKey);
        break;
      default: break;
    }
  }
  // The snapshot is taken after filling, so a box the user left as shown sends nothing from Ok.
  FShown = Boxes();
  // Its first field has the keyboard as soon as the window is active.
  ed_channeltopic->setFocus();
  Timer->SetEnabled(true);
}

Tfrm_ChanStatus::TModeBoxes Tfrm_ChanStatus::Boxes() const {
  TModeBoxes b;
  // Fixed order s, m, n, t, i, p, l, k: the letters to set come out of Ok in this order.
  const std::pair<const TCheckBox*, char> boxes[] = {{cb_Secret, 's'},    {cb_Moderated, 'm'},  {cb_NoExtMsg, 'n'},
                                                     {cb_OpTopic, 't'},   {cb_InviteOnly, 'i'}, {cb_Private, 'p'},
                                                     {cb_UserLimit, 'l'}, {cb_Key, 'k'}};
  for (const auto& [box, letter] : boxes)
    if (box->Checked()) b.Letters += letter;
  // Values are cleaned and trimmed here, so the snapshot and the current fields compare alike.
  b.Key = rtl::Trim(uCommon::CleanOwnText(ed_Key->Text()));
  b.Limit = rtl::Trim(uCommon::CleanOwnText(ed_UserLimit->Text()));
  return b;
}

void Tfrm_ChanStatus::btn_StatusOkClick() {
  uCommon::TChatWindow* rec = Record(StatusChannel);
  if (!rec) {
    // The channel's tab was closed meanwhile: there is nothing to change any more.
    hide();
    return;
  }
  tamble::TTamble& irc = *frm_main->irc;
  const std::string topic = uCommon::CleanOwnText(ed_channeltopic->Text());
  // Sent only when the field was edited and the cleaned text differs from the record; an unedited
  // field sends no TOPIC, even if the record changed meanwhile.
  if (ed_channeltopic->Text() != FShownTopic && topic != rec->Topic) {
    rec->Topic = topic;
    irc.SetTopic(StatusChannel, topic);
  }

  // Only what the user changed since the dialog showed the channel goes out: a letter ticked
  // or unticked, a key or a limit edited. Letters to set come in the fixed order, each value
  // after the letters; a key is removed with its value, and a changed key is removed before
  // the new one is set.
  const TModeBoxes now = Boxes();
  auto had = [this](char c) { return FShown.Letters.find(c) != std::string::npos; };
  auto has = [&now](char c) { return now.Letters.find(c) != std::string::npos; };
  std::string add, addArgs, remove, removeArgs;
  for (const char c : now.Letters) {
    // l and k are handled further down, because they carry values.
    if (c == 'l' || c == 'k') continue;
    if (!had(c)) add += c;
  }
  // Letters to remove in the order of the channel's modes.
  const std::string order = (rec->Modes.empty() ? std::string() : rec->Modes.substr(1)) + FShown.Letters;
  for (const char c : order)
    if (had(c) && !has(c) && remove.find(c) == std::string::npos) remove += c;
  // The key to name when removing: the record's if it has one, else the one shown.
  const std::string oldKey = rec->ChannelKey.empty() ? FShown.Key : rec->ChannelKey;
  if (has('l')) {
    ed_UserLimit->setEnabled(true);
    // An empty limit sends nothing, and an unchanged one is not sent again. Unticking l puts it in
    // remove through the loop above, without a value.
    if (!now.Limit.empty() && (!had('l') || now.Limit != FShown.Limit)) {
      rec->Limit = now.Limit;
      add += 'l';
      addArgs += " " + now.Limit;
    }
  } else if (had('l')) {
    ed_UserLimit->setEnabled(false);
    rec->Limit.clear();
  }
  if (has('k')) {
    ed_Key->setEnabled(true);
    // An empty key sends nothing; a key unchanged since it was shown is not sent again.
    if (!now.Key.empty() && (!had('k') || now.Key != FShown.Key)) {
      // A key in place must go before another is set.
      if (had('k') && !oldKey.empty()) {
        remove += 'k';
        removeArgs += " " + oldKey;
      }
      rec->ChannelKey = now.Key;
      add += 'k';
      addArgs += " " + now.Key;
    }
  } else if (had('k')) {
    ed_Key->setEnabled(false);
    // k itself is already in remove from the loop above; only its value is added here.
    if (!oldKey.empty()) removeArgs += " " + oldKey;
    rec->ChannelKey.clear();
  }

  if (!add.empty() || !remove.empty()) {
    // Changing the key from old to new puts k in both remove and add, so this branch gives "mode
    // #c -k+k old new" and the old key goes before the new one is set.
    const bool removeFirst = remove.find('k') != std::string::npos && add.find('k') != std::string::npos;
    std::string line = "mode " + StatusChannel + " ";
    if (removeFirst) line += "-" + remove + "+" + add + removeArgs + addArgs;
    else line += (add.empty() ? "" : "+" + add) + (remove.empty() ? "" : "-" + remove) + addArgs + removeArgs;
    irc.Quote(line);
  }
  hide();
}

void Tfrm_ChanStatus::btn_StatusCancelClick() { hide(); }

void Tfrm_ChanStatus::btn_StatusRemoveClick() {
  const int sel = lb_ChannelBanlist->ItemIndex();
  if (sel < 0 || sel >= lb_ChannelBanlist->Count() || !frm_main) return;
  // Only the request goes out; the entry stays in the list here.
  frm_main->irc->Quote("mode " + StatusChannel + " -b " + FirstWord(lb_ChannelBanlist->Strings(sel)));
}

void Tfrm_ChanStatus::ed_channeltopicKeyPress(int& Key) {
  // 13 is Enter; Key is set to 0 so the edit does not take the key as well.
  if (Key != 13) return;
  Key = 0;
  btn_StatusOkClick();
}

void Tfrm_ChanStatus::TimerTimer() {
  // The dialog takes the keyboard, in its first field.
  activateWindow();
  ed_channeltopic->setFocus();
  Timer->SetEnabled(false);
}

void Tfrm_ChanStatus::AddBan(const std::string& Channel, const std::string& Mask, const std::string& SetBy,
                             datetime::TDateTime When) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec) return;
  // Only the record grows; an open dialog's list box is filled from BanList at its next FormShow.
  rec->BanList.push_back(BanLine(Mask, SetBy, When));
}

void Tfrm_ChanStatus::RemoveBan(const std::string& Channel, const std::string& Mask) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec || Mask.empty()) return;
  auto& bans = rec->BanList;
  // Searched from the end, and only one line goes: the last one with that mask.
  for (std::size_t i = bans.size(); i-- > 0;) {
    if (FirstWord(bans[i]) != Mask) continue;
    const std::string line = bans[i];
    bans.erase(bans.begin() + static_cast<std::ptrdiff_t>(i));
    // The list box entry goes too when the dialog shows that channel, the channel names compared
    // case-insensitively and the entry matched by its whole line.
    if (rtl::LowerCase(StatusChannel) == rtl::LowerCase(Channel)) {
      for (int j = lb_ChannelBanlist->Count() - 1; j >= 0; --j)
        if (lb_ChannelBanlist->Strings(j) == line) {
          lb_ChannelBanlist->Delete(j);
          break;
        }
    }
    return;
  }
}

void Tfrm_ChanStatus::SetChanModes(const std::string& Channel, const std::string& Letters,
                                   const std::vector<std::string>& Params) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec) return;
  // One parameter each for k and l, in the order of the letters. A server shows a channel's key
  // (and some its limit) only to members: with fewer parameters than such letters the key is
  // the one left out, then the limit. A value the reply does not show stays as it was; one the
  // channel does not have any more is forgotten.
  const bool key = Letters.find('k') != std::string::npos;
  const bool limit = Letters.find('l') != std::string::npos;
  const std::size_t needed = static_cast<std::size_t>(key) + static_cast<std::size_t>(limit);
  // Letters "+ntkl" with parameters {"50"}: two values are needed, so the key counts as not shown
  // and "50" goes to the limit; with {"pw", "50"} both are read in letter order.
  const bool keyShown = key && Params.size() >= needed;
  const bool limitShown = limit && !Params.empty();
  std::size_t next = 0;
  for (const char c : Letters) {
    if (c == 'k' && keyShown && next < Params.size()) {
      // Stored values are cut to 400 bytes.
      rec->ChannelKey = Params[next++].substr(0, 400);
    } else if (c == 'l' && limitShown && next < Params.size()) {
      rec->Limit = Params[next++].substr(0, 400);
    }
  }
  // Without its letter a value is dropped; with the letter but no value shown, it stays as it was.
  if (!key) rec->ChannelKey.clear();
  if (!limit) rec->Limit.clear();
  rec->Modes = Letters;
}

}  // namespace chanstatus
