// Away handling: the information menu's away entries, the free away message and coming back.
#include <QAction>
#include <QMenu>

#include "client/main.h"
#include "client/msgdialog.h"
#include "client/uCommon.h"
#include "platform/datetime.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace main_unit {

std::string AwayReason;
int32_t AwayStartUnix = 0;
std::vector<QAction*> AwayMenuItems;
int AwayMenuItemCount = 0;

namespace {

// The configured away entries: "caption,message,suffix" under keys "1", "2", ... until a key
// is missing or holds "0".
template <typename F>
void ForEachAwayEntry(const inifile::TIniFile& ini, F&& f) {
  for (int i = 1;; ++i) {
    const std::string value = ini.ReadString("awayfunctie", rtl::IntToStr(i), "0");
    if (value == "0") break;
    if (!f(value)) break;
  }
}

std::string BeforeFirstComma(const std::string& v) {
  const auto c = v.find(',');
  return c == std::string::npos ? v : v.substr(0, c);
}

void SetVisibleFromSetting(QAction* a, const std::string& value) {
  if (!a) return;
  if (value == "1") a->setVisible(true);
  else if (value == "0") a->setVisible(false);
}

}  // namespace

void Tfrm_main::MemoMouseDown(Qt::MouseButton Button, int, int) {
  if (Button != Qt::RightButton || !pop_Info) return;
  inifile::TIniFile ini = SettingsFile();
  SetVisibleFromSetting(Meter1 ? Meter1->menuAction() : nullptr, ini.ReadString("settings", "usemeter", ""));
  SetVisibleFromSetting(FileXfer1, ini.ReadString("settings", "usefilexfer", ""));
  for (QAction* a : AwayMenuItems) {
    Away1->removeAction(a);
    a->deleteLater();
  }
  AwayMenuItems.clear();
  ForEachAwayEntry(ini, [](const std::string& v) {
    uCommon::AddAwayMenuItem(BeforeFirstComma(v));
    return true;
  });
  if (PopupAtCursor) PopupAtCursor(pop_Info);
  else pop_Info->popup(ContextMenuPoint());
}

void Tfrm_main::Reason1Click() {
  // While away a second away message would append a second mark to the away nick.
  if (AwayActive || !msgdialog::kickmsg) return;
  msgdialog::kickmsg->SetLabel("Reason:");
  msgdialog::MessageDialogMode = "awayreason";
  msgdialog::kickmsg->ShowDialog();
}

void Tfrm_main::SetUserAway(QAction* Sender) {
  // A second away would build on the away nick and append another suffix.
  if (AwayActive || !Sender) return;
  const std::string caption = rtl::ReplaceAll(guitext::FromQ(Sender->text()), "&", "");
  inifile::TIniFile ini = SettingsFile();
  std::string message, suffix;
  ForEachAwayEntry(ini, [&](const std::string& v) {
    if (BeforeFirstComma(v) != caption) return true;
    const auto c1 = v.find(',');
    const auto c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
    message = c1 == std::string::npos ? std::string()
                                      : v.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    suffix = c2 == std::string::npos ? std::string() : v.substr(c2 + 1);
    return suffix != "0";
  });
  const std::string newNick = irc->IrcOptions.MyNick + ini.ReadString("awayfunctie", "awayteken", "^") + suffix;
  uCommon::GoAway(message);
  AskForNick(newNick);
}

void Tfrm_main::Awayoff1Click() {
  if (!AwayActive) return;
  const std::string awayNick = irc->IrcOptions.MyNick;
  const int64_t now = datetime::DateTimeToUnix(uCommon::ClockNow());
  const std::string text = "I'm back from: " + AwayReason + ", Awaytime: " + CalculateAwayTime(now - AwayStartUnix);
  uCommon::SayInEveryChannel(awayNick, text);
  // The configured nick comes back when the server confirms it; a refusal leaves the away nick.
  AskForNick(SettingsFile().ReadString("settings", "nickname", "QuiboIRC"));
  AwayActive = false;
  AwayReason.clear();
  AwayStartUnix = 0;
}

}  // namespace main_unit
