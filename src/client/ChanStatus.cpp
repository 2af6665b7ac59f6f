#include "client/ChanStatus.h"

#include <QGroupBox>
#include <QLabel>

#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"
#include "client/main.h"
#include "client/uCommon.h"
#include "platform/guard.h"
#include "platform/rtl.h"

namespace chanstatus {

std::string StatusChannel;
Tfrm_ChanStatus* frm_ChanStatus = nullptr;

namespace {

using main_unit::ChatWindows;
using main_unit::frm_main;

// The record of Channel (found by its lower-cased name), nullptr when it has none. The
// position found is left in CurrentWindowNr.
uCommon::TChatWindow* Record(const std::string& Channel) {
  if (!frm_main) return nullptr;
  const int32_t nr = frm_main->GetWindowNr(rtl::LowerCase(Channel));
  main_unit::CurrentWindowNr = nr;
  if (nr < 0 || nr >= static_cast<int32_t>(ChatWindows.size())) return nullptr;
  return ChatWindows[static_cast<std::size_t>(nr)].get();
}

std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

// Takes the first word of Params off and returns it.
std::string TakeWord(std::string& Params) {
  const auto blank = Params.find(' ');
  std::string w = Params.substr(0, blank);
  Params = blank == std::string::npos ? std::string() : Params.substr(blank + 1);
  return w;
}

}  // namespace

std::string BanLine(const std::string& Mask, const std::string& SetBy, datetime::TDateTime When) {
  return Mask + " set by " + SetBy + " @ " + datetime::FormatDateTime("MMM dd - h:nn am/pm", When);
}

Tfrm_ChanStatus::Tfrm_ChanStatus(QWidget* parent) : QWidget(parent) {
  frm_ChanStatus = this;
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
  cb_Key->SetBounds(168, 18, 60, 17);
  ed_Key = new TEdit(modes);
  ed_Key->setObjectName("ed_Key");
  ed_Key->setAccessibleName("Key");
  ed_Key->SetBounds(232, 16, 120, 21);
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
  StatusChannel = frm_main ? frm_main->PageControl1->ActiveCaption() : std::string();
  const uCommon::TChatWindow* rec = Record(StatusChannel);

  ed_channeltopic->SetText(rec ? rec->Topic : std::string());
  FShownTopic = ed_channeltopic->Text();
  if (rec)
    for (const auto& l : rec->BanList) lb_ChannelBanlist->Add(l);

  for (TCheckBox* b : {cb_OpTopic, cb_NoExtMsg, cb_InviteOnly, cb_Moderated, cb_Key, cb_UserLimit, cb_Private, cb_Secret})
    b->SetChecked(false);
  ed_Key->setEnabled(false);
  ed_Key->clear();
  ed_UserLimit->setEnabled(false);
  ed_UserLimit->clear();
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
  Timer->SetEnabled(true);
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
  if (ed_channeltopic->Text() != FShownTopic && topic != rec->Topic) {
    rec->Topic = topic;
    irc.SetTopic(StatusChannel, topic);
  }

  // Letters to set, in the fixed order, with the values of l and k after them.
  std::string add, args;
  const std::pair<TCheckBox*, char> flags[] = {{cb_Secret, 's'}, {cb_Moderated, 'm'}, {cb_NoExtMsg, 'n'},
                                               {cb_OpTopic, 't'}, {cb_InviteOnly, 'i'}, {cb_Private, 'p'}};
  for (const auto& [box, letter] : flags)
    if (box->Checked()) add += letter;
  if (cb_UserLimit->Checked()) {
    ed_UserLimit->setEnabled(true);
    rec->Limit = rtl::Trim(uCommon::CleanOwnText(ed_UserLimit->Text()));
    if (!rec->Limit.empty()) {
      add += 'l';
      args += " " + rec->Limit;
    }
  }
  std::string oldKey = rec->ChannelKey;
  if (cb_Key->Checked()) {
    ed_Key->setEnabled(true);
    rec->ChannelKey = rtl::Trim(uCommon::CleanOwnText(ed_Key->Text()));
    if (!rec->ChannelKey.empty()) {
      add += 'k';
      args += " " + rec->ChannelKey;
    }
  }

  // Letters the channel has whose box is not ticked; a key is removed with its value.
  std::string remove;
  const std::string had = rec->Modes.empty() ? std::string() : rec->Modes.substr(1);
  for (char c : had) {
    bool ticked = true;
    switch (c) {
      case 's': ticked = cb_Secret->Checked(); break;
      case 'm': ticked = cb_Moderated->Checked(); break;
      case 'n': ticked = cb_NoExtMsg->Checked(); break;
      case 't': ticked = cb_OpTopic->Checked(); break;
      case 'i': ticked = cb_InviteOnly->Checked(); break;
      case 'p': ticked = cb_Private->Checked(); break;
      case 'l': ticked = cb_UserLimit->Checked(); break;
      case 'k': ticked = cb_Key->Checked(); break;
      default: continue;
    }
    if (ticked || remove.find(c) != std::string::npos) continue;
    remove += c;
    if (c == 'l') {
      ed_UserLimit->setEnabled(false);
      rec->Limit.clear();
    } else if (c == 'k') {
      ed_Key->setEnabled(false);
      if (!oldKey.empty()) args += " " + oldKey;
      rec->ChannelKey.clear();
    }
  }

  std::string line = "mode " + StatusChannel + " +" + add;
  if (!remove.empty()) line += "-" + remove;
  irc.Quote(line + args);
  hide();
}

void Tfrm_ChanStatus::btn_StatusCancelClick() { hide(); }

void Tfrm_ChanStatus::btn_StatusRemoveClick() {
  const int sel = lb_ChannelBanlist->ItemIndex();
  if (sel < 0 || sel >= lb_ChannelBanlist->Count() || !frm_main) return;
  frm_main->irc->Quote("mode " + StatusChannel + " -b " + FirstWord(lb_ChannelBanlist->Strings(sel)));
}

void Tfrm_ChanStatus::ed_channeltopicKeyPress(int& Key) {
  if (Key != 13) return;
  Key = 0;
  btn_StatusOkClick();
}

void Tfrm_ChanStatus::TimerTimer() {
  activateWindow();
  setFocus();
  Timer->SetEnabled(false);
}

void Tfrm_ChanStatus::AddBan(const std::string& Channel, const std::string& Mask, const std::string& SetBy,
                             datetime::TDateTime When) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec) return;
  rec->BanList.push_back(BanLine(Mask, SetBy, When));
}

void Tfrm_ChanStatus::RemoveBan(const std::string& Channel, const std::string& Mask) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec || Mask.empty()) return;
  auto& bans = rec->BanList;
  for (std::size_t i = bans.size(); i-- > 0;) {
    if (FirstWord(bans[i]) != Mask) continue;
    const std::string line = bans[i];
    bans.erase(bans.begin() + static_cast<std::ptrdiff_t>(i));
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

void Tfrm_ChanStatus::SetChanModes(const std::string& Channel, const std::string& ModeText) {
  uCommon::TChatWindow* rec = Record(Channel);
  if (!rec) return;
  const auto blank = ModeText.find(' ');
  const std::string letters = ModeText.substr(0, blank);
  std::string params = blank == std::string::npos ? std::string() : ModeText.substr(blank + 1, 400);
  // One parameter each for k and l, in the order of the letters; a value the server does not
  // name any more is forgotten.
  bool key = false, limit = false;
  for (char c : letters) {
    if (c == 'k') {
      key = true;
      rec->ChannelKey = TakeWord(params);
    } else if (c == 'l') {
      limit = true;
      rec->Limit = TakeWord(params);
    }
  }
  if (!key) rec->ChannelKey.clear();
  if (!limit) rec->Limit.clear();
  rec->Modes = letters;
}

}  // namespace chanstatus
