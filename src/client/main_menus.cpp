// The information menu of the chat texts, the nick list's fun items, the chat texts' mouse and
// key handlers and the page-change handler.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QShortcut>

#include "client/ChanStatus.h"
#include "client/aliases.h"
#include "client/main.h"
#include "client/msgdialog.h"
#include "client/uCommon.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "sysinfo/SystemInfo.h"
#include "widgets/guitext.h"

namespace main_unit {

namespace {

// The active tab's memo and conversation record, channel first, then private; memo nullptr
// when the tab is no conversation.
struct ActiveRecord {
  TMemo* Memo = nullptr;
  // Set only together with Memo. ActiveConversationRecord clears Memo when it finds no record, so
  // callers test Memo alone and then use Record.
  uCommon::TChatWindow* Record = nullptr;
};

// Looks the tab's lower-cased caption up as a channel first and as a private tab only when that
// fails. It then fetches the conversation record by window number and drops the memo when that
// number is out of range.
ActiveRecord ActiveConversationRecord(Tfrm_main& f) {
  ActiveRecord r;
  const TTabSheet* page = f.PageControl1->ActivePage();
  // Without a page, or on the Status tab, both fields stay nullptr.
  if (!page || page == f.TabStatus) return r;
  const std::string name = rtl::LowerCase(page->Caption());
  int32_t i = f.GetWindowIndex(name, "Channel");
  // The shared CurrentWindowIndex takes the channel lookup even when that fails, before the
  // private lookup, so after a private tab it holds the failed channel result.
  CurrentWindowIndex = i;
  if (uCommon::ValidChannel(i)) {
    r.Memo = ChannelMemos[static_cast<std::size_t>(i)];
  } else {
    i = f.GetWindowIndex(name, "PM");
    if (uCommon::ValidPM(i)) r.Memo = PMMemos[static_cast<std::size_t>(i)];
  }
  if (!r.Memo) return r;
  // Keeps the rule that a non-null Memo always comes with a Record that can be dereferenced.
  const int32_t nr = f.GetWindowNr(name);
  if (nr >= 0 && static_cast<std::size_t>(nr) < ChatWindows.size())
    r.Record = ChatWindows[static_cast<std::size_t>(nr)].get();
  else r.Memo = nullptr;
  return r;
}

// The nick selected in the active channel's nick list without its mark; "" when none is.
std::string SelectedNick(Tfrm_main& f) {
  // Without an active page nothing is looked up and CurrentWindowIndex is left as it was.
  const TTabSheet* page = f.PageControl1->ActivePage();
  if (!page) return {};
  CurrentWindowIndex = f.GetWindowIndex(rtl::LowerCase(page->Caption()), "Channel");
  const int sel = f.FindUserInChannel();
  if (sel < 0) return {};
  std::string nick = ChannelListBoxes[static_cast<std::size_t>(CurrentWindowIndex)]->Strings(sel);
  // Only one leading mark is dropped, so "@bob" and "+bob" both give "bob".
  if (!nick.empty() && (nick[0] == '@' || nick[0] == '+')) nick.erase(0, 1);
  return nick;
}

}  // namespace

// Searches pop_Info, pop_Users and PopupMenu3 in that order and skips null menus; the first action
// with that object name wins. findChild searches recursively, so items inside submenus are found
// by the names BuildReportMenus gives them.
QAction* Tfrm_main::MenuAction(const std::string& Name) const {
  for (QMenu* m : {pop_Info, pop_Users, PopupMenu3}) {
    if (!m) continue;
    if (auto* a = m->findChild<QAction*>(guitext::ToQ(Name))) return a;
  }
  return nullptr;
}

// Clears the away state, then builds the pop_Info tree and the Slap submenu and wires the memo,
// page and shortcut handlers. pop_Users is not created here, so it must already exist before this
// call.
void Tfrm_main::BuildReportMenus() {
  AwayActive = false;
  AwayReason.clear();
  AwayStartUnix = 0;
  AwayMenuItems.clear();
  // Each handler runs under guard::Run. A null handler connects nothing, which encryptItem relies
  // on so it can connect toggled instead.
  auto item = [this](QMenu* menu, const char* caption, const char* name, std::function<void()> handler) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (handler) connect(a, &QAction::triggered, this, [handler] { guard::Run(handler); });
    return a;
  };
  auto submenu = [](QMenu* parent, const char* caption, const char* name) {
    QMenu* m = parent->addMenu(caption);
    m->setObjectName(name);
    // The submenu's own action gets the name plus "_item", so the QMenu and the action that opens
    // it can be told apart by name.
    m->menuAction()->setObjectName(QString(name) + "_item");
    return m;
  };

  pop_Info = new QMenu(this);
  pop_Info->setObjectName("pop_Info");
  AwayScript1 = submenu(pop_Info, "Away Script", "AwayScript1");
  Away1 = submenu(AwayScript1, "Away on", "Away1");
  Reason1 = item(Away1, "Reason", "Reason1", [this] { Reason1Click(); });
  Awayoff1 = item(AwayScript1, "Away off", "Awayoff1", [this] { Awayoff1Click(); });

  Meter1 = submenu(pop_Info, "Meter", "Meter1");
  item(Meter1, "Gebruik gisteren", "Gebruikgisteren1", [this] { Gebruikgisteren1Click(); });
  item(Meter1, "Gebruik totaal", "Gebruiktotaal1", [this] { Gebruiktotaal1Click(); });

  using namespace SystemInfo;
  ComputerInfo1 = submenu(pop_Info, "Computer Info", "ComputerInfo1");
  item(ComputerInfo1, "System Information", "SystemInformation", [] { ReportSummary(); });
  QMenu* os = submenu(ComputerInfo1, "Operating system", "Operatingsystem1");
  item(os, "Version", "Version1", [] { ReportOS("Version"); });
  item(os, "Username", "Username1", [] { ReportOS("Username"); });
  item(os, "Install date", "Installdate1", [] { ReportOS("InstallDate"); });
  QMenu* cpu = submenu(ComputerInfo1, "Processor Details", "ProcessorDetails1");
  item(cpu, "Name", "Name1", [] { ReportCPU("Name"); });
  item(cpu, "Clock Speed", "Clockspeed1", [] { ReportCPU("ClockSpeed"); });
  item(cpu, "CPU Count", "CPUCount1", [] { ReportCPU("CPUCount"); });
  item(cpu, "Model Details", "ModelDetails1", [] { ReportCPU("ModelDetails"); });
  item(cpu, "Architecture", "Architechture1", [] { ReportCPU("Architecture"); });
  item(cpu, "L1 Cache", "L1Cache1", [] { ReportCPU("L1Cache"); });
  item(cpu, "L2 Cache", "L2Cache1", [] { ReportCPU("L2Cache"); });
  item(cpu, "L3 Cache", "L3Cache1", [] { ReportCPU("L3Cache"); });
  item(cpu, "Show All", "ShowAll1", [] { ReportCPU("ShowAll"); });
  QMenu* mem = submenu(ComputerInfo1, "Memory", "Memory1");
  item(mem, "Memory Load", "MemoryLoad1", [] { ReportMemory("MemoryLoad"); });
  item(mem, "Physical Memory", "PhysicalMemory1", [] { ReportMemory("PhysicalMemory"); });
  item(mem, "Paged Memory", "PagedMemory1", [] { ReportMemory("PagedMemory"); });
  QMenu* hd = submenu(ComputerInfo1, "Hard Drive", "HardDrive1");
  item(hd, "All Disks", "AllDisks1", [] { ReportDisks("AllDisks"); });
  item(hd, "Total Space", "otalSpace1", [] { ReportDisks("TotalSpace"); });
  QMenu* up = submenu(ComputerInfo1, "Uptime", "Uptime1");
  item(up, "System Uptime", "SystemUptime1", [this] { SystemUptime1Click(); });
  item(up, "Record Uptime", "RecordUptime1", [this] { RecordUptime1Click(); });
  QMenu* net = submenu(ComputerInfo1, "Internet", "Internet1");
  item(net, "Connection Information", "ConnectionInformation1", [] { ReportInternet("ConnectionInfo"); });
  item(net, "Upstream Usage", "UpStreamUsage1", [] { ReportInternet("UpstreamUsage"); });
  item(net, "Downstream Usage", "DownstreamUsage1", [] { ReportInternet("DownstreamUsage"); });
  item(net, "Total Bandwidth Usage", "TotalBandwidthUsage", [] { ReportInternet("TotalBandwidthUsage"); });
  item(net, "Peak Bandwidth Usage", "PeakBandwidthUsage1", [] { ReportInternet("PeakUsage"); });
  item(net, "Average Bandwidth Useage", "AvarageBandwidthUseage1", [] { ReportInternet("AverageUsage"); });
  QMenu* bat = submenu(ComputerInfo1, "Battery (Laptops Only)", "BatteryLaptopsOnly1");
  item(bat, "Life Remaining", "LifeRemaining1", [] { ReportBattery("LifeRemaining"); });
  item(bat, "Charge Status", "ChargeStatus1", [] { ReportBattery("ChargeStatus"); });
  item(bat, "Power Status", "PowerStatus1", [] { ReportBattery("PowerStatus"); });
  item(ComputerInfo1, "MediaPlayer", "PlayerPlaying1", [] { ReportNowPlaying(); });
  FileXfer1 = item(ComputerInfo1, "FileXfer", "FileXfer1", [this] { FileXfer1Click(); });

  QMenu* fish = submenu(pop_Info, "BlowFiSH encryption", "BlowFiSHencryption1");
  item(fish, "Show Key", "ShowKey1", [this] { ShowKey1Click(); });
  item(fish, "Set New Key", "SetNewKey1", [this] { SetNewKey1Click(); });
  item(fish, "RemoveKey", "RemoveKey1", [this] { RemoveKey1Click(); });
  fish->addSeparator();
  // Checked unless the settings file says otherwise; each click is kept there at once.
  auto encryptItem = [&](const char* caption, const char* name, const char* key) {
    QAction* a = item(fish, caption, name, nullptr);
    a->setCheckable(true);
    a->setChecked(SettingsFile().ReadBool("settings", key, true));
    connect(a, &QAction::toggled, this,
            [key](bool on) { guard::Run([&] { SettingsFile().WriteBool("settings", key, on); }); });
    return a;
  };
  EncryptACTION1 = encryptItem("Encrypt ACTION", "EncryptACTION1", "EncryptAction");
  EncryptNOTICE1 = encryptItem("Encrypt NOTICE", "EncryptNOTICE1", "EncryptNotice");
  fish->addSeparator();
  item(fish, "Manual Decrypt Key", "ManualDecryptKey1", [this] { ManualDecryptKey1Click(); });
  item(fish, "Manual Decrypt", "ManualDecrypt1", [this] { ManualDecrypt1Click(); });

  Slap1 = submenu(pop_Users, "Slap", "Slap1");
  item(Slap1, "Trout", "Trout1", [this] { Trout1Click(); });
  item(Slap1, "Chair", "Chair1", [this] { Chair1Click(); });
  item(Slap1, "Steal Cookies", "StealCookies1", [this] { StealCookies1Click(); });
  item(Slap1, "Fuck You", "FckYou1", [this] { FckYou1Click(); });

  // Status memo wiring: a click-release returns focus to the input line, typed keys are forwarded
  // there, and new lines are announced.
  MemoStatus->OnMouseDown = [this](Qt::MouseButton b, int x, int y) { MemoMouseDown(b, x, y); };
  MemoStatus->OnMouseUp = [this](Qt::MouseButton, int, int) { MemoMouseUp(); };
  MemoStatus->OnKeyPress = [this](int& k) { MemoKeyPress(k); };
  MemoStatus->OnTyping = [this](QKeyEvent* k) { MemoTyping(k); };
  MemoStatus->SetLiveText(true);
  MemoStatus->OnLinesTold = [this](const QString& l) { ChatLinesTold(MemoStatus, l); };
  MemoStatus->OnDblClick = [this] { MemoDblClick(); };
  // Whoever makes a page active, the user or the program (the neighbour of a closed tab), it
  // stops blinking: an active page is never marked.
  connect(PageControl1, &TPageControl::currentChanged, this, [this] { guard::Run([this] { PageControl1Change(); }); });
  PageControl1->OnChange = [this] { PageControl1UserChange(); };
  // F2 works anywhere in the window. It runs MemoDblClick, which only opens the channel status
  // when the active caption starts with '#'.
  ChannelStatusKey = new QShortcut(QKeySequence(Qt::Key_F2), this);
  ChannelStatusKey->setObjectName("ChannelStatusKey");
  ChannelStatusKey->setContext(Qt::WindowShortcut);
  connect(ChannelStatusKey, &QShortcut::activated, this, [this] { guard::Run([this] { MemoDblClick(); }); });
  connect(tbtn_aliases, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_aliasesClick(); }); });
  // The message dialog reaches the away routine through this hook rather than through uCommon
  // directly.
  msgdialog::GoAway = [](const std::string& Reason) { uCommon::GoAway(Reason); };
  RegisterReportSink();
}

// ---- FiSH key items ----

bool Tfrm_main::EncryptsActions() const { return !EncryptACTION1 || EncryptACTION1->isChecked(); }
bool Tfrm_main::EncryptsNotices() const { return !EncryptNOTICE1 || EncryptNOTICE1->isChecked(); }

void Tfrm_main::ShowKey1Click() {
  const ActiveRecord r = ActiveConversationRecord(*this);
  if (!r.Memo) return;
  // Shows the key of the active channel or private conversation record, as stored.
  r.Memo->Lines.Add(uCommon::TimeStamp() + "* Current set encryption key is: " + r.Record->Key);
}

void Tfrm_main::RemoveKey1Click() {
  const ActiveRecord r = ActiveConversationRecord(*this);
  if (!r.Memo) return;
  // Clears the key on the shared conversation record, so it affects every later use of that
  // conversation, not only this view.
  r.Record->Key.clear();
  r.Memo->Lines.Add(uCommon::TimeStamp() + "* Encryption key has now been removed");
}

namespace {
// Does nothing without the dialog. The mode string is stored before ShowDialog, so it is set when
// the dialog opens.
void AskInDialog(const std::string& Label, const std::string& Mode) {
  if (!msgdialog::kickmsg) return;
  msgdialog::kickmsg->SetLabel(Label);
  msgdialog::MessageDialogMode = Mode;
  msgdialog::kickmsg->ShowDialog();
}
}  // namespace

// Each item differs only in the label and in the mode string passed to the dialog.
void Tfrm_main::SetNewKey1Click() { AskInDialog("Enter encryption key:", "EncryptionKey"); }
void Tfrm_main::ManualDecryptKey1Click() { AskInDialog("Enter encryption key:", "manualencryptionkey"); }
void Tfrm_main::ManualDecrypt1Click() { AskInDialog("Enter message to decrypt:", "manualdecryption"); }

void Tfrm_main::tbtn_aliasesClick() {
  if (aliases::frm_aliases) aliases::frm_aliases->ShowForm();
}

// ---- fun items ----

void Tfrm_main::Trout1Click() {
  // Nothing is sent when no nick is selected in the active channel's list.
  const std::string nick = SelectedNick(*this);
  if (!nick.empty()) uCommon::SendAction("slaps " + nick + " around a bit with a trout");
}

void Tfrm_main::Chair1Click() {
  const std::string nick = SelectedNick(*this);
  if (!nick.empty()) uCommon::SendAction("slaps " + nick + " around a bit with a chair");
}

void Tfrm_main::StealCookies1Click() {
  const std::string nick = SelectedNick(*this);
  if (!nick.empty()) uCommon::SendAction("steals " + nick + "'s cookies. mwahaha!");
}

void Tfrm_main::FckYou1Click() {
  const std::string nick = SelectedNick(*this);
  if (nick.empty()) return;
  // ActivePage is non-null here, because SelectedNick returns "" when there is no page.
  const std::string caption = PageControl1->ActivePage()->Caption();
  // Windows-1252 bytes: 0xAF macron, 0xB4 acute accent, 0xA8 diaeresis.
  const std::string lines[] = {
      "------------/\xAF/)",
      "-----------/\xAF.//",
      "----------/..//",
      "----/\xB4\xAF`/' /\xB4`\\",
      "---/ '/ / / /\xA8/\xAF\\---- FUCK YOU " + nick,
      "--( '( \xB4 \xB4 \xAF\\/'' )",
      "---\\_______/",
  };
  // The lines go out in order to the channel that SelectedNick stored in CurrentWindowIndex, each
  // as if said by the own nick.
  for (const auto& l : lines) uCommon::SayToChannel(CurrentWindowIndex, caption, irc->IrcOptions.MyNick, l);
}

// ---- chat texts ----

void Tfrm_main::MemoMouseUp() { ed_Sendmsg->setFocus(); }

// Key 3 is the control character that Ctrl+C produces. A selection is copied; with none, the
// clipboard is emptied.
void Tfrm_main::MemoKeyPress(int& Key) {
  // Ctrl+C with nothing selected empties the clipboard.
  if (Key == 3 && !CopyChatSelection()) PutInClipBoard("");
}

// Copies the active memo's selection and then deselects it. In the input line's key-down handler a
// false result lets the line do its own copy.
bool Tfrm_main::CopyChatSelection() {
  TMemo* memo = ActiveMemo();
  const std::string text = memo->SelText();
  if (text.empty()) return false;
  PutInClipBoard(text);
  memo->SetSelLength0();
  return true;
}

void Tfrm_main::MemoTyping(QKeyEvent* Key) {
  ed_Sendmsg->setFocus();
  // A copy built from the original's fields is sent straight to the input line, so the key typed
  // in the chat text lands there after the focus change.
  QKeyEvent again(Key->type(), Key->key(), Key->modifiers(), Key->text(), Key->isAutoRepeat(), Key->count());
  QCoreApplication::sendEvent(ed_Sendmsg, &again);
}

void Tfrm_main::MemoDblClick() {
  // Only channel tabs, whose captions start with '#', open the channel status; a missing status
  // form is skipped.
  const TTabSheet* page = PageControl1->ActivePage();
  if (!page || page->Caption().empty() || page->Caption()[0] != '#') return;
  if (chanstatus::frm_ChanStatus) chanstatus::frm_ChanStatus->ShowStatus();
}

void Tfrm_main::ChatLinesTold(TMemo* Memo, const QString& Lines) {
  // Only new lines of the active tab's memo are announced, and only while that memo is unfocused
  // and the window is active.
  if (Memo->parentWidget() != PageControl1->ActivePage() || Memo->hasFocus() || !isActiveWindow()) return;
  // Each notification cuts the last one short: a listener hears who and what, not the time
  // stamp (the notification is news of now) again and again.
  static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d\\] "), QRegularExpression::MultilineOption);
  // remove works on the copy in place. With MultilineOption every line loses its leading stamp,
  // e.g. "[12:05] <bob> hi" becomes "<bob> hi".
  QString told = Lines;
  Announcer->Announce(told.remove(stamp));
}

void Tfrm_main::PageControl1UserChange() {
  const QWidget* focus = QApplication::focusWidget();
  // Nothing is announced when the window is inactive or when focus sits inside the page control.
  if (!isActiveWindow() || (focus && PageControl1->isAncestorOf(focus))) return;
  if (const TTabSheet* page = PageControl1->ActivePage()) Announcer->Announce(guitext::ToQ(page->Caption()));
}

void Tfrm_main::PageControl1Change() {
  const int page = PageControl1->ActivePageIndex();
  // Unmarks the new active page and takes its index out of HighlightedPages, so that list never
  // holds the page in front.
  if (TTabSheet* s = PageControl1->ActivePage()) s->SetHighlighted(false);
  HighlightedPages.Remove(page);
}

}  // namespace main_unit
