/*
 * The options dialog builds its four pages in code, fills them from the settings file each time it
 * is shown, and writes a page on that page's Save button, or every page at once on closing after
 * edits. Four shared page flags track edits: FormShow sets all of them to "True", a key press or
 * mouse press on a page's control sets that page's flag to "False" and hides its "Settings saved!"
 * label, and a successful save sets it back to "True". OptionsIni is created afresh on each show,
 * and a save handler creates it when the dialog was never shown. closeEvent asks FormClose whether
 * the window may close.
 */
#include "client/options.h"

#include <QCloseEvent>
#include <QShowEvent>
#include <QTabBar>
#include <QVBoxLayout>

#include "client/main.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "sysinfo/TrafficMeter.h"
#include "widgets/formscale.h"
#include "widgets/keys.h"

namespace options {

// They start empty and the destructor empties them again; FormClose only asks to save when a flag
// is exactly "False", so an empty flag never triggers the question.
std::string IrcSettingsSaved, StatsSettingsSaved, MsgSettingsSaved, OtherSettingsSaved;
// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
Tfrm_options* frm_options = nullptr;

// Every '#' counts, wherever it stands: "#a,#b" gives 2, "chan" gives 0 and "#c#d" gives 2.
int CheckJoin(const std::string& Text) {
  int n = 0;
  for (char c : Text)
    if (c == '#') ++n;
  return n;
}

namespace {

// An empty field or exactly one '#' passes: "#chan" passes, while "chan" (0) and "#a #b" (2) are
// refused.
bool JoinAccepted(const std::string& join) { return join.empty() || CheckJoin(join) == 1; }

// Each page has one red "Settings saved!" label at the same spot, hidden until that page's Save
// button succeeds.
TLabel* SavedLabel(QWidget* page, const char* name) {
  auto* l = new TLabel("Settings saved!", page);
  l->setObjectName(name);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, Qt::red);
  l->setPalette(p);
  l->SetBounds(8, 214, 150, 21);
  l->hide();
  return l;
}

// Every page's Save button sits at the same bottom-right spot; the Other page moves its own button
// 2 pixels lower afterwards.
TButton* SaveButton(QWidget* page, const char* name) {
  auto* b = new TButton("Save", page);
  b->setObjectName(name);
  b->SetBounds(246, 210, 75, 25);
  return b;
}

// Builds a caption and edit pair on one row: the edit starts labelWidth to the right of the
// caption. With the defaults (left 8, labelWidth 100) the edit spans x 108 to 316. The caption
// sits 2 pixels lower than the edit so their texts line up, and the buddy link makes the caption's
// shortcut focus the edit.
TEdit* Field(QWidget* parent, const char* name, const char* caption, const char* hint, int top, int left = 8,
             int labelWidth = 100, int width = 208) {
  auto* l = new TLabel(caption, parent);
  l->SetBounds(left, top + 2, labelWidth, 21);
  auto* e = new TEdit(parent);
  e->setObjectName(name);
  e->SetBounds(left + labelWidth, top, width, 21);
  l->setBuddy(e);
  if (hint) {
    e->setToolTip(hint);
    l->setToolTip(hint);
  }
  return e;
}

// Unlike Field, the hint goes only on the box itself.
TCheckBox* Box(QWidget* parent, const char* name, const char* caption, const char* hint, int left, int top,
               int width = 200) {
  auto* c = new TCheckBox(caption, parent);
  c->setObjectName(name);
  c->SetBounds(left, top, width, 21);
  if (hint) c->setToolTip(hint);
  return c;
}

// Every group is 316 wide at x 6 and is placed through formscale::SetBounds rather than a
// SetBounds member.
QGroupBox* Group(QWidget* parent, const char* name, const char* caption, int top, int height) {
  auto* g = new QGroupBox(caption, parent);
  g->setObjectName(name);
  formscale::SetBounds(g, 6, top, 316, height);
  return g;
}

}  // namespace

// The global is set before the form is built so it can be reached during FormCreate, which needs
// cmbAdapterLijst to exist already. FormCreate runs through guard::Run, so its exception is shown
// rather than ending construction.
Tfrm_options::Tfrm_options(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  frm_options = this;
  BuildForm();
  guard::Run([this] { FormCreate(); });
}

// Emptying the flags returns them to the state before the dialog was first shown.
Tfrm_options::~Tfrm_options() {
  if (frm_options == this) frm_options = nullptr;
  IrcSettingsSaved.clear();
  StatsSettingsSaved.clear();
  MsgSettingsSaved.clear();
  OtherSettingsSaved.clear();
}

// The client area is fixed at 336 by 285, and the margin-free layout lets the page control fill
// all of it.
void Tfrm_options::BuildForm() {
  setObjectName("frm_options");
  setWindowTitle("Options");
  formscale::SetFixedClientSize(this, 336, 285);
  CentreOnScreen(this);
  PageOptions = new TPageControl(this);
  PageOptions->setObjectName("PageOptions");
  PageOptions->setDocumentMode(true);
  PageOptions->tabBar()->setUsesScrollButtons(false);
  PageOptions->tabBar()->setElideMode(Qt::ElideNone);
  PageOptions->tabBar()->setAccessibleName("Option pages");
  // Escape closes the dialog as its close button does: unsaved edits are offered for saving.
  CancelOnEscape(this, [this] { close(); });
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(PageOptions);

  // IRC options
  TabIrc = new TTabSheet(PageOptions, "IRC options");
  TabIrc->setObjectName("TabIrc");
  ed_nickname = Field(TabIrc, "ed_nickname", "Nickname:", "The nickname that you will have after connecting", 10);
  ed_identname =
      Field(TabIrc, "ed_identname", "Identname:", "this name will be shown in front of the @ in your whois", 38);
  ed_servername = Field(TabIrc, "ed_servername", "Servername:", "The server that you will be connecting to", 66);
  ed_serverport = Field(TabIrc, "ed_serverport", "Port:", "The port that the server is using", 94);
  ed_quitmsg = Field(TabIrc, "ed_quitmsg", "Quit Message:", nullptr, 122);
  btn_saveircoptions = SaveButton(TabIrc, "btn_saveircoptions");
  Label1 = SavedLabel(TabIrc, "Label1");

  // Stats options
  TabStats = new TTabSheet(PageOptions, "Stats options");
  TabStats->setObjectName("TabStats");
  grp_meter = Group(TabStats, "grp_meter", "Meter options", 4, 96);
  check_meter =
      Box(grp_meter, "check_meter", "Use Meter", "Disable this and you wont be able to use the meter script!", 8, 20);
  ed_meterpath =
      Field(grp_meter, "ed_meterpath", "Meter logfile path:", "The path to the logfile for meter", 48, 8, 130, 170);
  grp_filexfer = Group(TabStats, "grp_filexfer", "FileXfer options", 104, 96);
  check_filexfer = Box(grp_filexfer, "check_filexfer", "Use FileXfer", nullptr, 8, 20);
  ed_filexferpath = Field(grp_filexfer, "ed_filexferpath", "FileXfer stats file path:", nullptr, 48, 8, 130, 170);
  btn_statsstats = SaveButton(TabStats, "btn_statsstats");
  Label2 = SavedLabel(TabStats, "Label2");

  // Msg options
  TabMsg = new TTabSheet(PageOptions, "Msg Options");
  TabMsg->setObjectName("TabMsg");
  grp_mention = Group(TabMsg, "grp_mention", "Nick Mention", 4, 76);
  check_mentionaway = Box(grp_mention, "check_mentionaway", "Track Mention Away", nullptr, 8, 20);
  check_mentionpresent = Box(grp_mention, "check_mentionpresent", "Mention Track Present", nullptr, 8, 46);
  grp_url = Group(TabMsg, "grp_url", "URL Options", 84, 104);
  check_URLFTP =
      Box(grp_url, "check_URLFTP", "Track FTP URL's", "Check to get a link when FTP:// is send by someone", 8, 20);
  check_URLHTTP =
      Box(grp_url, "check_URLHTTP", "Track HTTP URL's", "Get a link when HTTP:// is send by someone", 8, 46);
  check_URLWWW = Box(grp_url, "check_URLWWW", "Track WWW URL's", "Get a link when www. is send by someone", 8, 72);
  btn_savemsgs = SaveButton(TabMsg, "btn_savemsgs");
  Label4 = SavedLabel(TabMsg, "Label4");

  // Other options
  TabOther = new TTabSheet(PageOptions, "Other options");
  TabOther->setObjectName("TabOther");
  grp_connect = Group(TabOther, "grp_connect", "Connect options", 2, 74);
  ed_joinchan = Field(grp_connect, "ed_joinchan", "Join:", "Join a channel after connecting to server", 18, 8, 70, 230);
  ed_nickserv = Field(grp_connect, "ed_nickserv", "Nickserv:", "Identify with nickserv after connecting with server",
                      44, 8, 70, 230);
  ed_nickserv->SetPasswordChar(true);
  grp_adapter = Group(TabOther, "grp_adapter", "Bandwidth adapter", 78, 52);
  cmbAdapterLijst = new TComboBox(grp_adapter);
  cmbAdapterLijst->setObjectName("cmbAdapterLijst");
  cmbAdapterLijst->SetBounds(8, 20, 300, 22);
  cmbAdapterLijst->setToolTip("Choose the adapter of which the bandwidth usage is shown");
  grp_rss = Group(TabOther, "grp_rss", "RSS Options", 132, 74);
  cb_rssadvert =
      Box(grp_rss, "cb_rssadvert", "Advertise RSS",
          "Check this to advertise the new items of the rss feed. Unchecking this will make only you see the new items",
          8, 20);
  cb_RSSopenconnect = Box(grp_rss, "cb_RSSopenconnect", "Load on connect", nullptr, 8, 46);
  btn_saveother = SaveButton(TabOther, "btn_saveother");
  btn_saveother->SetBounds(246, 212, 75, 25);
  Label3 = SavedLabel(TabOther, "Label3");

  // Handlers.
  btn_saveircoptions->OnClick = [this] { btn_saveircoptionsClick(); };
  btn_statsstats->OnClick = [this] { btn_statsstatsClick(); };
  btn_savemsgs->OnClick = [this] { btn_savemsgsClick(); };
  btn_saveother->OnClick = [this] { btn_saveotherClick(); };
  check_meter->OnClick = [this] { check_meterClick(); };
  check_filexfer->OnClick = [this] { check_filexferClick(); };
  for (TEdit* e : {ed_nickname, ed_identname, ed_servername, ed_serverport, ed_quitmsg})
    e->OnKeyPress = [this](int&) { IrcPageEdited(); };
  for (TEdit* e : {ed_meterpath, ed_filexferpath}) e->OnKeyPress = [this](int&) { StatsPageEdited(); };
  // Only a left press marks the Stats page, since that is the button that toggles the box.
  for (TCheckBox* c : {check_meter, check_filexfer})
    c->OnMouseDown = [this](Qt::MouseButton b) {
      if (b == Qt::LeftButton) StatsPageEdited();
    };
  for (TCheckBox* c : {check_mentionaway, check_mentionpresent, check_URLFTP, check_URLHTTP, check_URLWWW})
    c->OnMouseDown = [this](Qt::MouseButton) { MsgPageEdited(); };
  for (TEdit* e : {ed_joinchan, ed_nickserv}) e->OnKeyPress = [this](int&) { OtherPageEdited(); };
  for (TCheckBox* c : {cb_rssadvert, cb_RSSopenconnect})
    c->OnMouseDown = [this](Qt::MouseButton b) {
      if (b == Qt::LeftButton) OtherPageEdited();
    };
  // The adapter choice belongs to the Other page and is saved by btn_saveotherClick.
  cmbAdapterLijst->OnChange = [this] { OtherPageEdited(); };
}

// Resets the traffic measurement state before the interface table is read. The main form fills the
// adapter list only when AdaptersListed is still false after ReadIfTable.
void Tfrm_options::FormCreate() {
  main_unit::AdaptersListed = false;
  main_unit::UseBinaryUnits = true;
  main_unit::UseDecimalUnits = false;
  main_unit::TrafficTicks = 0;
  TrafficMeter::ReadIfTable();
  if (!main_unit::AdaptersListed && main_unit::frm_main) main_unit::frm_main->FillAdapterList(cmbAdapterLijst);
  // The traffic reports measure the saved adapter from the start, not only once the dialog has
  // been shown (which reloads the choice from the file).
  cmbAdapterLijst->SetItemIndex(main_unit::SettingsFile().ReadInteger("settings", "bwadapterindex", 0));
  PageOptions->SetActivePageIndex(0);
}

// show() on a hidden window sends a show event and so reloads every field through FormShow; on a
// visible one it sends none, and unsaved edits stay in place.
void Tfrm_options::ShowOptions() {
  show();
  raise();
  activateWindow();
}

// A fresh OptionsIni is made on every show, so later saves write through the file as it was read
// now.
void Tfrm_options::FormShow() {
  OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
  const inifile::TIniFile& ini = *OptionsIni;
  ed_nickname->SetText(ini.ReadString("settings", "Nickname", "QuiboIRC"));
  ed_identname->SetText(ini.ReadString("settings", "ident", "Quibo"));
  ed_servername->SetText(ini.ReadString("settings", "servername", DefaultServerName));
  ed_serverport->SetText(ini.ReadString("settings", "serverport", "6669"));
  ed_quitmsg->SetText(ini.ReadString("settings", "quitmsg", DefaultQuitMessage));

  check_meter->SetChecked(ini.ReadBool("settings", "usemeter", false));
  // SetChecked is followed by the click handler so the path edit's enabled state matches the
  // loaded box.
  check_meterClick();
  // The path is read only while its box is checked; otherwise the edit keeps whatever text it
  // already had.
  if (check_meter->Checked()) ed_meterpath->SetText(ini.ReadString("settings", "meterpath", DefaultMeterPath));
  check_filexfer->SetChecked(ini.ReadBool("settings", "usefilexfer", false));
  check_filexferClick();
  if (check_filexfer->Checked())
    ed_filexferpath->SetText(ini.ReadString("settings", "filexferpath", DefaultFileXferPath));

  // The adapter index is read again on every show, so a choice that was made but not saved is
  // replaced by the stored one.
  cmbAdapterLijst->SetItemIndex(ini.ReadInteger("settings", "bwadapterindex", 0));
  cb_rssadvert->SetChecked(ini.ReadBool("settings", "rssadvert", false));
  cb_RSSopenconnect->SetChecked(ini.ReadBool("settings", "rssopenconnect", false));

  ed_joinchan->SetText(ini.ReadString("afterconnect", "join", ""));
  ed_nickserv->SetText(ini.ReadString("afterconnect", "nickserv", ""));

  check_mentionaway->SetChecked(ini.ReadBool("settings", "MentionAway", false));
  check_mentionpresent->SetChecked(ini.ReadBool("settings", "MentionPresent", false));
  check_URLFTP->SetChecked(ini.ReadBool("settings", "URLFTP", false));
  check_URLHTTP->SetChecked(ini.ReadBool("settings", "URLHTTP", false));
  check_URLWWW->SetChecked(ini.ReadBool("settings", "URLWWW", false));

  // The flags are set after every field is loaded, so any edit hook fired while loading is
  // overwritten and the dialog starts as unedited.
  IrcSettingsSaved = StatsSettingsSaved = MsgSettingsSaved = OtherSettingsSaved = "True";
  // What the user types first goes into the page in front, not to its tab.
  FocusFirstField(PageOptions->ActivePage());
}

// The meter path can be edited only while its box is checked.
void Tfrm_options::check_meterClick() { ed_meterpath->setEnabled(check_meter->Checked()); }

void Tfrm_options::check_filexferClick() { ed_filexferpath->setEnabled(check_filexfer->Checked()); }

// The four edit hooks differ only in the flag they set and the label they hide.
void Tfrm_options::IrcPageEdited() {
  IrcSettingsSaved = "False";
  Label1->hide();
}

void Tfrm_options::StatsPageEdited() {
  StatsSettingsSaved = "False";
  Label2->hide();
}

void Tfrm_options::MsgPageEdited() {
  MsgSettingsSaved = "False";
  Label4->hide();
}

void Tfrm_options::OtherPageEdited() {
  OtherSettingsSaved = "False";
  Label3->hide();
}

// Only this page's keys are written; the other pages' flags and labels are left as they are.
void Tfrm_options::btn_saveircoptionsClick() {
  if (!OptionsIni) OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
  OptionsIni->WriteString("settings", "nickname", ed_nickname->Text());
  OptionsIni->WriteString("settings", "ident", ed_identname->Text());
  OptionsIni->WriteString("settings", "servername", ed_servername->Text());
  OptionsIni->WriteString("settings", "serverport", ed_serverport->Text());
  OptionsIni->WriteString("settings", "quitmsg", ed_quitmsg->Text());
  Label1->show();
  IrcSettingsSaved = "True";
}

// Both paths are written even when their boxes are unchecked.
void Tfrm_options::btn_statsstatsClick() {
  if (!OptionsIni) OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
  OptionsIni->WriteBool("settings", "usemeter", check_meter->Checked());
  OptionsIni->WriteString("settings", "meterpath", ed_meterpath->Text());
  OptionsIni->WriteBool("settings", "usefilexfer", check_filexfer->Checked());
  OptionsIni->WriteString("settings", "filexferpath", ed_filexferpath->Text());
  Label2->show();
  StatsSettingsSaved = "True";
}

void Tfrm_options::btn_savemsgsClick() {
  if (!OptionsIni) OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
  OptionsIni->WriteBool("settings", "MentionAway", check_mentionaway->Checked());
  OptionsIni->WriteBool("settings", "MentionPresent", check_mentionpresent->Checked());
  OptionsIni->WriteBool("settings", "URLFTP", check_URLFTP->Checked());
  OptionsIni->WriteBool("settings", "URLHTTP", check_URLHTTP->Checked());
  OptionsIni->WriteBool("settings", "URLWWW", check_URLWWW->Checked());
  Label4->show();
  MsgSettingsSaved = "True";
}

// The join text is checked before anything is written, so on refusal none of this page's keys are
// stored and its flag stays "False".
void Tfrm_options::btn_saveotherClick() {
  if (!JoinAccepted(ed_joinchan->Text())) {
    dialogs::ShowMessage(JoinRefused);
    return;
  }
  if (!OptionsIni) OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
  OptionsIni->WriteString("afterconnect", "join", ed_joinchan->Text());
  OptionsIni->WriteString("afterconnect", "nickserv", ed_nickserv->Text());
  OptionsIni->WriteInteger("settings", "bwadapterindex", cmbAdapterLijst->ItemIndex());
  OptionsIni->WriteBool("settings", "rssadvert", cb_rssadvert->Checked());
  OptionsIni->WriteBool("settings", "rssopenconnect", cb_RSSopenconnect->Checked());
  Label3->show();
  OtherSettingsSaved = "True";
}

// The labels are hidden first, so none is still showing when the dialog is reopened. Only an
// answer of No skips saving; Yes, or a box dismissed without an answer (mrNone), writes every
// page, not just the edited ones. The flags are not reset here: FormShow sets them to "True" on
// the next show.
bool Tfrm_options::FormClose() {
  Label1->hide();
  Label2->hide();
  Label3->hide();
  Label4->hide();
  if (IrcSettingsSaved != "False" && StatsSettingsSaved != "False" && MsgSettingsSaved != "False" &&
      OtherSettingsSaved != "False")
    return true;
  if (dialogs::MessageDlg("Save settings?", dialogs::TMsgDlgType::mtConfirmation, dialogs::mbYes | dialogs::mbNo) ==
      dialogs::mrNo)
    return true;
  // A refused join text is not stored (it would block every connect); the old value stays.
  const bool joinOk = JoinAccepted(ed_joinchan->Text());
  if (!joinOk) dialogs::ShowMessage(JoinRefused);
  // A write that throws makes guard::Run return false, which keeps the window open.
  return guard::Run([&] {
    if (!OptionsIni) OptionsIni = std::make_unique<inifile::TIniFile>(main_unit::SettingsFile());
    inifile::TIniFile& ini = *OptionsIni;
    ini.WriteString("settings", "nickname", ed_nickname->Text());
    ini.WriteString("settings", "ident", ed_identname->Text());
    ini.WriteString("settings", "servername", ed_servername->Text());
    ini.WriteString("settings", "serverport", ed_serverport->Text());
    ini.WriteString("settings", "quitmsg", ed_quitmsg->Text());
    if (joinOk) ini.WriteString("afterconnect", "join", ed_joinchan->Text());
    ini.WriteString("afterconnect", "nickserv", ed_nickserv->Text());
    ini.WriteInteger("settings", "bwadapterindex", cmbAdapterLijst->ItemIndex());
    ini.WriteBool("settings", "rssadvert", cb_rssadvert->Checked());
    ini.WriteBool("settings", "rssopenconnect", cb_RSSopenconnect->Checked());
    ini.WriteBool("settings", "usemeter", check_meter->Checked());
    ini.WriteString("settings", "meterpath", ed_meterpath->Text());
    ini.WriteBool("settings", "usefilexfer", check_filexfer->Checked());
    ini.WriteString("settings", "filexferpath", ed_filexferpath->Text());
    ini.WriteBool("settings", "MentionAway", check_mentionaway->Checked());
    ini.WriteBool("settings", "MentionPresent", check_mentionpresent->Checked());
    ini.WriteBool("settings", "URLFTP", check_URLFTP->Checked());
    ini.WriteBool("settings", "URLHTTP", check_URLHTTP->Checked());
    ini.WriteBool("settings", "URLWWW", check_URLWWW->Checked());
  });
}

// Only a show event the program sent (from show()) reloads the fields; one sent by the window
// system, as when a minimized window is restored, keeps the current edits.
void Tfrm_options::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) guard::Run([this] { FormShow(); });
}

// ok starts true, so an exception thrown in FormClose outside its guarded writes still lets the
// window close; only FormClose returning false keeps it open.
void Tfrm_options::closeEvent(QCloseEvent* e) {
  bool ok = true;
  guard::Run([&] { ok = FormClose(); });
  if (ok) e->accept();
  else e->ignore();
}

}  // namespace options
