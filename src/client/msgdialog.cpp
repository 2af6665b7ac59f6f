#include "client/msgdialog.h"

#include <QFont>

#include "client/main.h"
#include "client/uCommon.h"
#include "engine/ircblowfish.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "widgets/formscale.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace msgdialog {

std::string MessageDialogMode;
std::function<void(const std::string& Reason)> GoAway;
Tkickmsg* kickmsg = nullptr;

namespace {

using main_unit::frm_main;

// The active tab's conversation: its kind ("Channel" or "PM") and index, or an empty kind
// when the active tab is none (the Status tab).
struct TActiveConversation {
  std::string Kind;
  int32_t Index = -1;
};

TActiveConversation ActiveConversation() {
  TActiveConversation a;
  TTabSheet* page = frm_main->PageControl1->ActivePage();
  if (!page || page == frm_main->TabStatus) return a;
  const std::string caption = rtl::LowerCase(page->Caption());
  a.Index = frm_main->GetWindowIndex(caption, "Channel");
  if (a.Index >= 0) {
    a.Kind = "Channel";
    return a;
  }
  a.Index = frm_main->GetWindowIndex(caption, "PM");
  if (a.Index >= 0) a.Kind = "PM";
  return a;
}

// Shows a feedback line in the active conversation; neither logged nor sent.
void ShowInActive(const std::string& Text) {
  const TActiveConversation a = ActiveConversation();
  if (a.Kind.empty()) return;
  uCommon::AddLineKeepScroll(a.Index, uCommon::TimeStamp() + Text, a.Kind);
}

// The pending ban was asked for together with the kick this dialog asks the reason of
// (Ban, Kick (why)), not by an earlier Ban still waiting for its reply.
bool BanAwaitsThisDialog() {
  using namespace main_unit;
  return KickBanPending && !BanNick.empty() && rtl::SameText(BanNick, KickNick) &&
         rtl::SameText(BanChannel, KickChannel);
}

void KeyFeedback(const std::string& Key) {
  ShowInActive(Key.empty() ? "* Encryption key was empty, decrypting will not work now!"
                           : "* Encryption key has now been set");
}

}  // namespace

Tkickmsg::Tkickmsg(QWidget* parent) : QWidget(parent) {
  kickmsg = this;
  MessageDialogMode.clear();
  main_unit::ManualKey.clear();
  BuildForm();
}

Tkickmsg::~Tkickmsg() {
  if (kickmsg == this) kickmsg = nullptr;
}

void Tkickmsg::BuildForm() {
  setObjectName("kickmsg");
  setWindowTitle("Input Request");
  // Asked for from the main window or a tool window; the tool windows stay on top, and so must
  // the question, or it would open behind them.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(11);
  setFont(f);
  formscale::SetFixedClientSize(this, 330, 131);

  Label1 = new TLabel("Reason:", this);
  Label1->setObjectName("Label1");
  Label1->SetBounds(24, 24, 281, 16);
  ed_reason = new TEdit(this);
  ed_reason->setObjectName("ed_reason");
  // The label names the field, whatever it asks for.
  Label1->setBuddy(ed_reason);
  ed_reason->SetBounds(24, 48, 281, 21);
  ed_reason->OnKeyPress = [this](int& Key) { ed_reasonKeyPress(Key); };
  btn_ok = new TButton("OK", this);
  btn_ok->setObjectName("btn_ok");
  btn_ok->SetBounds(64, 88, 75, 25);
  btn_ok->OnClick = [this] { btn_okClick(); };
  btn_cancel = new TButton("Cancel", this);
  btn_cancel->setObjectName("btn_cancel");
  btn_cancel->SetBounds(192, 88, 75, 25);
  btn_cancel->OnClick = [this] { btn_cancelClick(); };
  setTabOrder(ed_reason, btn_ok);
  setTabOrder(btn_ok, btn_cancel);
  CancelOnEscape(this, [this] { btn_cancelClick(); });
}

void Tkickmsg::SetLabel(const std::string& Text) { Label1->setText(guitext::ToQ(Text)); }

void Tkickmsg::ShowDialog() {
  ShowCentred(this);
  ed_reason->setFocus();
}

void Tkickmsg::btn_okClick() {
  using namespace main_unit;
  // The dialog empties and hides whatever the branch does or throws.
  struct Close {
    Tkickmsg* d;
    ~Close() {
      d->ed_reason->clear();
      d->hide();
    }
  } close{this};

  // Typed text goes into protocol lines and chat lines: one line, no NUL.
  std::string text = uCommon::CleanOwnText(ed_reason->Text());
  tamble::TTamble& irc = *frm_main->irc;

  if (MessageDialogMode == "awayreason") {
    inifile::TIniFile ini = SettingsFile();
    const std::string newNick = irc.IrcOptions.MyNick + ini.ReadString("awayfunctie", "awayteken", "^") + "Away";
    if (GoAway) GoAway(text);
    frm_main->AskForNick(newNick);
  } else if (MessageDialogMode == "kick") {
    if (text.empty()) {
      text = irc.IrcOptions.MyNick;
      ed_reason->SetText(text);
    }
    if (BanAwaitsThisDialog()) {
      // The ban waits for the WHOIS reply of the nick chosen in the menu; the kick follows
      // on the timer with the typed reason.
      KickReason = text;
      irc.Whois(BanNick);
      frm_main->TimerKick->SetEnabled(true);
    } else {
      if (KickNick.empty() || KickChannel.empty()) return;
      irc.Kick(KickNick, KickChannel, text);
      uCommon::RemoveNickFromChannel(KickNick, KickChannel);
    }
  } else if (MessageDialogMode == "EncryptionKey") {
    const TActiveConversation a = ActiveConversation();
    if (a.Kind.empty()) return;
    const int32_t nr = frm_main->GetWindowNr(rtl::LowerCase(frm_main->PageControl1->ActiveCaption()));
    if (nr < 0) return;
    ChatWindows[static_cast<std::size_t>(nr)]->Key = text;
    KeyFeedback(text);
  } else if (MessageDialogMode == "manualencryptionkey") {
    ManualKey = text;
    KeyFeedback(text);
  } else if (MessageDialogMode == "manualdecryption") {
    if (!ManualKey.empty() && text.compare(0, 3, "+OK") == 0) text.erase(0, 4);
    if (text.empty()) ShowInActive("* No message was enterd....");
    else ShowInActive("* Decrypted: " + ircblowfish::FishDecryptText(text, ManualKey));
  }
}

void Tkickmsg::btn_cancelClick() {
  // A ban that waited for this dialog's reason is called off with it.
  if (MessageDialogMode == "kick" && BanAwaitsThisDialog()) main_unit::ClearPendingBan();
  ed_reason->clear();
  hide();
}

void Tkickmsg::ed_reasonKeyPress(int& Key) {
  if (Key != 13) return;
  Key = 0;
  btn_okClick();
}

}  // namespace msgdialog
