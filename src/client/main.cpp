#include "client/main.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>
#include <unordered_map>

#include "client/apphints.h"
#include "client/chatmsgs.h"
#include "client/options.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "platform/userdata.h"
#include "rss/rssfeed.h"
#include "widgets/guitext.h"
#include "widgets/keys.h"

namespace main_unit {

std::vector<std::string> InputHistory;
uCommon::THighlightedPages HighlightedPages;
int HistoryCount = 0, HistoryPos = 0;
std::vector<TMemo*> ChannelMemos;
std::vector<TListBox*> ChannelListBoxes;
std::vector<TMemo*> PMMemos;
std::vector<std::unique_ptr<uCommon::TChatWindow>> ChatWindows;
int32_t PMCount = 0, ChannelCount = 0;
int TabCompleteIndex = -1;
bool KickBanPending = false;
std::string ExePath;
int32_t CurrentWindowIndex = -1, CurrentWindowNr = -1;
std::string CurrentKey;
bool WhoisForChannels = false;
std::string WhoisChannels;
bool AdaptersListed = false, UseBinaryUnits = true, UseDecimalUnits = false;
int32_t TrafficTicks = 0;
bool AwayActive = false;
std::string ExePathOverride;

Tfrm_main* frm_main = nullptr;

std::function<bool()> Tfrm_main::TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

namespace {

QIcon AppIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(20, 40, 120));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(1, 1, 30, 30, 6, 6);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(22);
  p.setFont(f);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("Q"));
  return QIcon(pm);
}

// Reads "a,b" into two integers the way the window restore does: the text before the first
// comma, then at most 10 characters after it. Bad text raises the conversion error.
int FirstPart(const std::string& s) {
  return rtl::StrToInt(rtl::Copy(s, 1, static_cast<std::ptrdiff_t>(rtl::Pos(",", s)) - 1));
}
int SecondPart(const std::string& s) {
  return rtl::StrToInt(rtl::Copy(s, static_cast<std::ptrdiff_t>(rtl::Pos(",", s)) + 1, 10));
}

}  // namespace

Tfrm_main::Tfrm_main(QWidget* parent) : QWidget(parent) {
  frm_main = this;
  BuildForm();
  SetupInput();
  irc = tamble::CreateClientTamble([this](tamble::TTamble& t) { BindEngineEvents(t); });
  // A paste, a long report or a feed never floods the server off the connection.
  irc->PacingOptions.Enabled = true;
  guard::Run([this] { FormCreate(); });
}

Tfrm_main::~Tfrm_main() {
  UnregisterReportSink();
  uCommon::FlushLogs();
  if (TrayIcon) TrayIcon->hide();
  // The conversation records and control lists name widgets that die with the form.
  ChannelMemos.clear();
  ChannelListBoxes.clear();
  PMMemos.clear();
  ChatWindows.clear();
  ChatWindowsChanged();
  if (frm_main == this) frm_main = nullptr;
}

void Tfrm_main::BuildForm() {
  setObjectName("frm_main");
  setWindowTitle("QuiboIRC");
  formscale::SetClientSize(this, 1089, 657);
  setMinimumSize(formscale::X(this, 300), formscale::Y(this, 200));
  setWindowIcon(AppIcon());

  // The Tab order is the order the controls are made in: from the input line to Send, along the
  // toolbar, to the tab row and into the page in front (the controls of pages made later come
  // last, so always after the tab row), then back to the input line.
  ed_Sendmsg = new TEdit(this);
  ed_Sendmsg->setObjectName("ed_Sendmsg");
  ed_Sendmsg->SetBounds(8, 632, 1009, 21);
  ed_Sendmsg->setAccessibleName("Message");
  btn_sendmsg = new TButton("Send", this);
  btn_sendmsg->setObjectName("btn_sendmsg");
  btn_sendmsg->SetBounds(1024, 632, 57, 21);

  ToolBar = new TToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->SetBounds(0, 0, 1089, 40);
  auto addButton = [this](const char* name, const char* caption, const char* hint) {
    return ToolBar->AddButton(name, caption, hint ? hint : "");
  };
  // Each caption's mnemonic letter (Alt and the letter) clicks the button from anywhere in the window.
  tbtn_connect = addButton("tbtn_connect", "&Connect", nullptr);
  ToolBar->AddSeparator();
  Tbtn_options = addButton("Tbtn_options", "&Options", nullptr);
  ToolBar->AddSeparator();
  tbtn_loadlog = addButton("tbtn_loadlog", "&Load log file", "Load Log file");
  ToolBar->AddSeparator();
  tbtn_rssfeeds = addButton("tbtn_rssfeeds", "&RSS Feeds", "RSS Feeds");
  ToolBar->AddSeparator();
  tbtn_chatmsgs = addButton("tbtn_chatmsgs", "Chat &msgs", "Shows information about chat messages like URLs");
  ToolBar->AddSeparator();
  tbtn_aliases = addButton("tbtn_aliases", "&Aliasses", "Create alliases to make fast preset chatlines");
  tbtn_connect->setToolTip("Connect to server");
  connect(tbtn_connect, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_connectClick(); }); });
  connect(Tbtn_options, &QToolButton::clicked, this, [this] { guard::Run([this] { Tbtn_optionsClick(); }); });
  connect(tbtn_loadlog, &QToolButton::clicked, this, [this] { guard::Run([this] { tbtn_loadlogClick(); }); });
  connect(tbtn_rssfeeds, &QToolButton::clicked, this, [] {
    if (rssfeed::frm_rssfeed) guard::Run([] { rssfeed::frm_rssfeed->ShowForm(); });
  });
  connect(tbtn_chatmsgs, &QToolButton::clicked, this, [] {
    if (chatmsgs::frm_Chatmsgs) guard::Run([] { chatmsgs::frm_Chatmsgs->ShowForm(); });
  });

  PageControl1 = new TPageControl(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->SetBounds(8, 48, 1073, 585);
  PageControl1->SetTabFontColour(Qt::red);
  PageControl1->tabBar()->setAccessibleName("Conversations");
  TabStatus = new TTabSheet(PageControl1, "Status");
  TabStatus->setObjectName("TabStatus");
  MemoStatus = new TMemo(TabStatus);
  MemoStatus->setObjectName("MemoStatus");
  MemoStatus->setReadOnly(true);
  MemoStatus->SetChatColours();
  MemoStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* lay = new QVBoxLayout(TabStatus);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(MemoStatus);
  Announcer = new TAnnouncer(this);
  Announcer->setObjectName("Announcer");
  PageControl1->OnMouseDown = [this](Qt::MouseButton b, int x, int y) {
    // A click on the tab row leaves the keyboard with the input line; the context-menu keys
    // leave it on the row.
    if (!RightClickIsFromKeyboard()) ed_Sendmsg->setFocus();
    DeleteMemoClick(b, x, y);
  };

  TimerKick = new TTimer(this, 2000, false);
  TimerKick->setObjectName("TimerKick");
  TimerConnect = new TTimer(this, 1000, false);
  TimerConnect->setObjectName("TimerConnect");
  TimerBand = new TTimer(this, 1000, false);
  TimerBand->setObjectName("TimerBand");
  HighlightTimer = new TTimer(this, 1000, true);
  HighlightTimer->setObjectName("HighlightTimer");
  HighlightTimer->SetOnTimer([this] { HighlightTimerTimer(); });
  TimerConnect->SetOnTimer([this] { TimerConnectTimer(); });
  TimerWelcome = new TTimer(this, WelcomeTimeoutMs, false);
  TimerWelcome->setObjectName("TimerWelcome");
  TimerWelcome->SetOnTimer([this] { TimerWelcomeTimer(); });
  TimerSilence = new TTimer(this, SilenceBeforePingMs, false);
  TimerSilence->setObjectName("TimerSilence");
  TimerSilence->SetOnTimer([this] { TimerSilenceTimer(); });
  TimerKick->SetOnTimer([this] { TimerKickTimer(); });

  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName("PopupMenu3");
  Show1 = PopupMenu3->addAction("Show");
  Show1->setObjectName("Show1");
  Exit1 = PopupMenu3->addAction("Exit");
  Exit1->setObjectName("Exit1");
  connect(Show1, &QAction::triggered, this, [this] { guard::Run([this] { Show1Click(); }); });
  connect(Exit1, &QAction::triggered, this, [this] { guard::Run([this] { Exit1Click(); }); });

  pop_Users = new QMenu(this);
  pop_Users->setObjectName("pop_Users");
  Whois1 = pop_Users->addAction("Whois");
  Whois1->setObjectName("Whois1");
  connect(Whois1, &QAction::triggered, this, [this] { guard::Run([this] { WhoisClick(); }); });
  BuildOperatorMenu();

  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName("TrayIcon");
  TrayIcon->setIcon(windowIcon());
  TrayIcon->setContextMenu(PopupMenu3);
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick) guard::Run([this] { WMTrayIcon(WM_LBUTTONDBLCLK); });
  });
  BuildReportMenus();

  // After a toolbar button (and the window it opens) or a menu, the user types on at once:
  // the input line has the keyboard, or gets it back when this window is active again.
  for (QToolButton* b : {tbtn_connect, Tbtn_options, tbtn_loadlog, tbtn_rssfeeds, tbtn_chatmsgs, tbtn_aliases})
    connect(b, &QToolButton::clicked, this, [this] { ed_Sendmsg->setFocus(); });
  for (QMenu* m : {pop_Info, pop_Users})
    connect(m, &QMenu::aboutToHide, this, [this] {
      // Once the menu is gone: closing it hands the focus back to where it was.
      QTimer::singleShot(0, ed_Sendmsg, [this] { ed_Sendmsg->setFocus(); });
    });
}

void Tfrm_main::BindEngineEvents(tamble::TTamble& engine) {
  using guard::Guarded;
  engine.OnUserNickChange =
      Guarded([this](TObject* s, const std::string& a, const std::string& b) { ircUserNickChange(s, a, b); });
  // The server confirmed the own nick change (the engine has taken the new nick): it shows as
  // any nick change does, also when only its letter case changed.
  engine.AfterNickChanged =
      Guarded([this](TObject* s, const std::string& a, const std::string& b) { ircUserNickChange(s, a, b); });
  engine.OnUserJoin = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c) {
    ircUserJoin(s, a, b, c);
  });
  engine.OnUserPart = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d) { ircUserPart(s, a, b, c, d); });
  engine.OnUserQuit = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d) { ircUserQuit(s, a, b, c, d); });
  engine.OnUserKick = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c,
                                     const std::string& d) { ircUserKick(s, a, b, c, d); });
  engine.OnUserTopic = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c) {
    ircUserTopic(s, a, b, c);
  });
  engine.OnMessageChannel =
      Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                     const std::string& e) { ircMessageChannel(s, a, b, c, d, e); });
  engine.OnMessageAction = Guarded([this](TObject* s, const std::string& a, const std::string& b,
                                          const std::string& c) { ircMessageAction(s, a, b, c); });
  engine.OnMessagePrivate = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c,
                                           const std::string& d) { ircMessagePrivate(s, a, b, c, d); });
  engine.OnMessageNotice =
      Guarded([this](TObject* s, const std::string& a, const std::string& b) { ircMessageNotice(s, a, b); });
  engine.OnIRCNames =
      Guarded([this](TObject* s, const std::string& a, const std::string& b, bool e) { ircIRCNames(s, a, b, e); });
  engine.OnIRCMode = Guarded([this](TObject* s, const std::string& a, const std::string& b, const std::string& c,
                                    const std::string& d) { ircIRCMode(s, a, b, c, d); });
  engine.OnServerQuote = Guarded([this](TObject* s, const std::string& a) { ircServerQuote(s, a); });
  engine.OnLinesNotSent = Guarded([this](TObject* s, int n) { ircLinesNotSent(s, n); });
  engine.OnAutomaticLinesRefused = Guarded([this](TObject* s, int n) { ircAutomaticLinesRefused(s, n); });
  engine.AfterJoined = Guarded([this](TObject* s, const std::string& a) { ircAfterJoined(s, a); });
  engine.SocketConnect = Guarded([this](TObject* s) { ircSocketConnect(s); });
  engine.SocketError = Guarded([this](TObject* s, uint16_t e) { ircSocketError(s, e); });
  engine.SocketDisconnect = Guarded([this](TObject* s) { ircSocketDisconnect(s); });
  engine.OnServerError = Guarded([this](TObject* s, const std::string& a) { ircServerError(s, a); });
  engine.OnIRCNickInUse = Guarded([this](TObject* s, const std::string& a) { ircIRCNickInUse(s, a); });
}

// ---------------------------------------------------------------- lifecycle

void Tfrm_main::FormCreate() {
  const std::string title = "QuiboIRC - V0.2.3";
  setWindowTitle(guitext::ToQ(title));
  dialogs::SetApplicationTitle(title);

  auto& fs = datetime::FormatSettings();
  fs.ShortDateFormat = "MMM dd - h:nn am/pm";
  fs.LongDateFormat = "MMM dd - h:nn am/pm";
  fs.DateSeparator = '-';

  InputHistory.clear();
  HighlightedPages.clear();
  HistoryCount = static_cast<int>(InputHistory.size());
  HistoryPos = HistoryCount;

  PageControl1->SetActivePage(TabStatus);
  ChannelMemos.clear();
  ChannelListBoxes.clear();
  PMMemos.clear();
  ChatWindows.clear();
  ChatWindowsChanged();
  PMCount = 0;
  ChannelCount = 0;
  TabCompleteIndex = -1;

  inifile::TIniFile ini = SettingsFile();
  irc->IrcOptions.MyNick = ini.ReadString("settings", "nickname", "QuiboIRC");
  irc->IrcOptions.UserName = ini.ReadString("settings", "nickname", "QuiboIRC");
  irc->IrcOptions.ServerHost.clear();
  irc->IrcOptions.ServerPort.clear();

  ClearPendingBan();
  KickNick.clear();
  KickChannel.clear();
  KickReason.clear();
  RejoinChannel.clear();

  apphints::SetHintTiming(8000, 1);

  // The user's own data folder, not the executable's: a rebuild or a new installation must
  // never take the logs with it. A folder that cannot be made is not reported here; the first
  // log write reports it.
  ExePath = !ExePathOverride.empty() ? ExePathOverride : platform::UserDataFolder();
  if (ExePath.empty() || ExePath.back() != '/') ExePath += '/';
  platform::MakePrivateFolders(ExePath + "logs");

  TrayIcon->setToolTip(guitext::ToQ(dialogs::ApplicationTitle()));
  if (TrayAvailable()) TrayIcon->show();
}

void Tfrm_main::FormShow() {
  ed_Sendmsg->setFocus();
  inifile::TIniFile ini = SettingsFile();
  const std::string posText = ini.ReadString("screenpos", "pos", "0,0");
  const std::string sizeText = ini.ReadString("screenpos", "size", "480,640");
  // Each value takes effect as soon as it is read; a bad one stops the restore there.
  try {
    const QPoint was = pos();
    const int left = FirstPart(posText);
    move(left, was.y());
    move(left, SecondPart(posText));
    const QSize had = this->size();
    const int width = FirstPart(sizeText);
    resize(width, had.height());
    resize(width, SecondPart(sizeText));
  } catch (...) {
    PlaceFrame();
    throw;
  }
  PlaceFrame();
  if (irc->IrcOptions.MyNick.empty() && options::frm_options) options::frm_options->ShowOptions();
}

// The saved position is the frame's (pos()). A window about to be shown has no frame yet: the
// window manager adds it when it maps the window, and a plain move() would put the client area
// at the frame's place, so each restore would move the window by its title bar. Handing the
// position over as the frame's lets the window manager put the frame there. A place or size
// saved on a larger screen (or at a smaller scale) is brought into the screen's work area.
void Tfrm_main::PlaceFrame() { PlaceInWorkArea(this, pos()); }

// Position and size are the window's position (frame included) and the size of its client
// area, saved and restored the same way, so a round trip keeps both.
void Tfrm_main::SavePosition() {
  inifile::TIniFile ini = SettingsFile();
  const QPoint at = FramePosition();
  ini.WriteString("screenpos", "pos", rtl::IntToStr(at.x()) + "," + rtl::IntToStr(at.y()));
  ini.WriteString("screenpos", "size", rtl::IntToStr(width()) + "," + rtl::IntToStr(height()));
}

QPoint Tfrm_main::FramePosition() {
  const QRect frame = frameGeometry(), inner = geometry();
  if (frame != inner) {
    FFrameOffset = inner.topLeft() - frame.topLeft();
    FHaveFrameOffset = true;
    return frame.topLeft();
  }
  if (FHaveFrameOffset && isVisible()) return inner.topLeft() - FFrameOffset;
  return frame.topLeft();
}

void Tfrm_main::WMSysCommand(unsigned command) {
  if (command != SC_MINIMIZE) return;
  SavePosition();
  // Without a tray the window would be lost: it is minimised as usual then.
  if (!TrayAvailable()) return;
  if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
  // A tray that appeared after the start has no icon of ours yet: without it the hidden window
  // could never be brought back.
  TrayIcon->show();
  hide();
}

void Tfrm_main::WMTrayIcon(unsigned mouseMessage) {
  if (mouseMessage == WM_LBUTTONDBLCLK) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
  } else if (mouseMessage == WM_RBUTTONDOWN) {
    raise();
    PopupMenu3->popup(QCursor::pos());
  }
}

void Tfrm_main::FormClose() {
  // Each step runs on its own, so a failing one (an unwritable settings file) cannot keep the
  // program from ending.
  guard::Run([this] {
    inifile::TIniFile ini = SettingsFile();
    irc->Quit(ini.ReadString("settings", "quitmsg", "QuiboIRC made by Dorun \\o/"));
  });
  guard::Run([this] { SavePosition(); });
  TrayIcon->hide();
  QCoreApplication::quit();
}

void Tfrm_main::FormResize() {
  using formscale::X;
  using formscale::Y;
  const int W = width(), H = height();
  PageControl1->resize(W - X(this, 26), H - Y(this, 112));
  ed_Sendmsg->setGeometry(ed_Sendmsg->x(), H - Y(this, 62), W - X(this, 90), ed_Sendmsg->height());
  btn_sendmsg->move(W - X(this, 75), H - Y(this, 62));
  ToolBar->resize(W, ToolBar->height());
  for (int i = 0; i < PageControl1->PageCount(); ++i) LayoutConversation(PageControl1->Pages(i));
}

// Sizes a page and the controls on it from the page control's page area, not from another
// page: Qt resizes only the page that is shown, so the size of any other is stale.
void Tfrm_main::LayoutConversation(TTabSheet* page) {
  if (!page) return;
  const QSize area = PageControl1->PageArea().size();
  const int w = area.width(), h = area.height();
  page->resize(area);
  if (page == TabStatus) {
    MemoStatus->resize(area);
    return;
  }
  for (int i = 0; i < ChannelCount && i < static_cast<int>(ChannelMemos.size()); ++i) {
    TMemo* m = ChannelMemos[static_cast<std::size_t>(i)];
    if (m->parentWidget() != page) continue;
    m->resize(w - formscale::X(this, 126), h);
    if (i < static_cast<int>(ChannelListBoxes.size())) {
      TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(i)];
      // The list reaches the page's right edge.
      const int left = m->width() + formscale::X(this, 5);
      lb->setGeometry(left, lb->y(), w - left, h);
    }
  }
  for (int i = 0; i < PMCount && i < static_cast<int>(PMMemos.size()); ++i) {
    TMemo* m = PMMemos[static_cast<std::size_t>(i)];
    if (m->parentWidget() == page) m->resize(w, h);
  }
}

void Tfrm_main::FormMouseDown(Qt::MouseButton button, int, int) {
  if (button == Qt::LeftButton) ed_Sendmsg->setFocus();
}

void Tfrm_main::Tbtn_optionsClick() {
  if (options::frm_options) options::frm_options->ShowOptions();
}

void Tfrm_main::Show1Click() {
  if (isVisible()) return;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void Tfrm_main::Exit1Click() {
  inifile::TIniFile ini = SettingsFile();
  irc->Quit(ini.ReadString("settings", "quitmsg", "QuiboIRC made by Dorun \\o/"));
  QCoreApplication::quit();
}

void Tfrm_main::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) guard::Run([this] { FormShow(); });
}

void Tfrm_main::closeEvent(QCloseEvent* e) {
  e->accept();
  if (FClosing) return;
  FClosing = true;
  FormClose();
  FClosing = false;
}

void Tfrm_main::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  guard::Run([this] { FormResize(); });
}

void Tfrm_main::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    // Leave the state change first; then hide to the tray.
    QTimer::singleShot(0, this, [this] {
      if (windowState() & Qt::WindowMinimized) guard::Run([this] { WMSysCommand(SC_MINIMIZE); });
    });
  }
}

void Tfrm_main::keyPressEvent(QKeyEvent* e) {
  // The keys that switch tabs work from the input line and the toolbar too.
  if (PageControl1->SwitchPageKey(e)) return;
  QWidget::keyPressEvent(e);
}

void Tfrm_main::mousePressEvent(QMouseEvent* e) {
  QWidget::mousePressEvent(e);
  const auto p = e->position().toPoint();
  guard::Run([&] { FormMouseDown(e->button(), p.x(), p.y()); });
}

// ---------------------------------------------------------------- lookups

namespace {

TambleCaseMap::TCaseMapping Mapping() {
  return frm_main && frm_main->irc ? frm_main->irc->CaseMapping() : TambleCaseMap::TCaseMapping::Rfc1459;
}

// ChatWindows by the widest fold of their names; a change of the server's case mapping leaves
// it as it is. A lookup takes the first record under the key whose name is the name under the
// mapping in force.
struct TWindowIndex {
  bool Stale = true;
  std::size_t Builds = 0;
  std::unordered_map<std::string, std::vector<int32_t>> ByKey;

  void Add(std::size_t nr) { ByKey[WidestFold(ChatWindows[nr]->Name)].push_back(static_cast<int32_t>(nr)); }
  void Current() {
    if (!Stale) return;
    Stale = false;
    ++Builds;
    ByKey.clear();
    for (std::size_t i = 0; i < ChatWindows.size(); ++i) Add(i);
  }
  // The position of the first record named Name (of Kind, when given); -1 when none.
  int32_t Find(const std::string& Name, const std::string* Kind) {
    Current();
    const auto it = ByKey.find(WidestFold(Name));
    if (it == ByKey.end()) return -1;
    for (const int32_t nr : it->second) {
      const uCommon::TChatWindow& w = *ChatWindows[static_cast<std::size_t>(nr)];
      if ((!Kind || w.Kind == *Kind) && SameName(w.Name, Name)) return nr;
    }
    return -1;
  }
};

TWindowIndex& WindowIndex() {
  static TWindowIndex index;
  return index;
}

}  // namespace

std::string FoldName(const std::string& Name) { return TambleCaseMap::FoldName(Name, Mapping()); }

std::string WidestFold(std::string_view Name) {
  return TambleCaseMap::FoldName(Name, TambleCaseMap::TCaseMapping::Rfc1459);
}

bool SameName(const std::string& A, const std::string& B) { return TambleCaseMap::SameName(A, B, Mapping()); }

void ChatWindowAppended() {
  TWindowIndex& index = WindowIndex();
  if (!index.Stale && !ChatWindows.empty()) index.Add(ChatWindows.size() - 1);
  else index.Stale = true;
}

void ChatWindowsChanged() { WindowIndex().Stale = true; }

std::size_t WindowIndexBuilds() { return WindowIndex().Builds; }

int32_t Tfrm_main::GetWindowIndex(const std::string& Name, const std::string& Kind) const {
  const int32_t nr = WindowIndex().Find(Name, &Kind);
  return nr < 0 ? -1 : ChatWindows[static_cast<std::size_t>(nr)]->Index;
}

int32_t Tfrm_main::GetWindowNr(const std::string& Name) const { return WindowIndex().Find(Name, nullptr); }

bool Tfrm_main::StatusInFront() const { return PageControl1->ActivePage() == TabStatus; }

void GetUserChannels(const std::string& Nick, std::string& List) {
  Tfrm_main* f = frm_main;
  for (int page = 1; page < f->PageControl1->PageCount(); ++page) {
    const std::string caption = f->PageControl1->Pages(page)->Caption();
    if (caption.empty() || caption[0] != '#') continue;
    const int32_t idx = f->GetWindowIndex(rtl::LowerCase(caption), "Channel");
    if (idx < 0 || idx >= static_cast<int32_t>(ChannelListBoxes.size())) {
      List = "-1";
      return;
    }
    // One number per entry of the nick, counted without a scan of the list.
    for (auto n = uCommon::MemberEntries(ChannelListBoxes[static_cast<std::size_t>(idx)], Nick).size(); n > 0; --n)
      List += rtl::IntToStr(idx) + ";";
  }
}

std::string GetUserChannelPrefix(const std::string& Nick, const std::string& Channel) {
  WhoisForChannels = true;
  frm_main->irc->Whois(Nick, "");
  std::string mark;
  while (!WhoisChannels.empty()) {
    const auto blank = WhoisChannels.find(' ');
    std::string entry;
    if (blank == std::string::npos) {
      entry = WhoisChannels.substr(0, 401);
      WhoisChannels.clear();
    } else {
      entry = WhoisChannels.substr(0, blank);
      WhoisChannels.erase(0, blank + 1);
    }
    if (entry.empty()) continue;
    mark = entry.substr(0, 1);
    if (entry.substr(1) == Channel) {
      WhoisChannels.clear();
      break;
    }
  }
  return mark;
}

int Tfrm_main::FindUserInChannel() const {
  if (CurrentWindowIndex < 0 || CurrentWindowIndex >= static_cast<int32_t>(ChannelListBoxes.size())) return -1;
  const TListBox* lb = ChannelListBoxes[static_cast<std::size_t>(CurrentWindowIndex)];
  for (int i = 0; i < lb->Count(); ++i)
    if (lb->Selected(i)) return i;
  return -1;
}

std::string Tfrm_main::CalculateAwayTime(int64_t Seconds) const {
  if (Seconds <= 0) return {};
  const int64_t h = Seconds / 3600, m = Seconds % 3600 / 60, s = Seconds % 60;
  std::string r;
  if (h >= 1) r += rtl::IntToStr(h) + "hrs ";
  if (m >= 1) r += rtl::IntToStr(m) + "mins ";
  if (s >= 1) r += rtl::IntToStr(s) + "secs";
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

std::string Tfrm_main::CalculateFlash(double Bytes) const {
  static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  double v = Bytes;
  int u = 0;
  for (int i = 0; i < 4; ++i) {
    if (v >= 1024) {
      v /= 1024;
      ++u;
    }
  }
  v = std::nearbyint(v * 100) / 100;
  return rtl::FloatToStr(v) + units[u];
}

void Tfrm_main::PutInClipBoard(const std::string& Text) { QGuiApplication::clipboard()->setText(guitext::ToQ(Text)); }

void Tfrm_main::DeleteMemoClick(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton) return;
  // The tab under the mouse; elsewhere on the page control, the active tab.
  const int at = PageControl1->PageAt(x, y);
  TTabSheet* page = at >= 0 ? PageControl1->Pages(at) : PageControl1->ActivePage();
  if (!page || page == TabStatus) return;
  const std::string caption = page->Caption();
  QPointer<TTabSheet> asked(page);
  if (dialogs::MessageDlg("Close window: " + caption + "?", dialogs::TMsgDlgType::mtConfirmation,
                          dialogs::mbOK | dialogs::mbCancel) != dialogs::mrOk)
    return;
  // The box ran the event loop: the tab may have gone meanwhile.
  if (asked) uCommon::CloseActiveWindow(asked == PageControl1->ActivePage() ? std::string() : caption);
}

void Tfrm_main::LbDblClick(TListBox* Sender) {
  if (!Sender) return;
  const int sel = Sender->ItemIndex();
  if (sel < 0 || sel >= Sender->Count()) return;
  uCommon::OpenPMWindow(NickListBare(Sender->Strings(sel)), "", "");
  PageControl1->SetActivePageIndex(PageControl1->PageCount() - 1);
  // The nick list went out of sight with its tab: the user types on in the new conversation.
  ed_Sendmsg->setFocus();
}

void Tfrm_main::WhoisClick() {
  TTabSheet* page = PageControl1->ActivePage();
  if (!page) return;
  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(page->Caption()), "Channel");
  const int sel = FindUserInChannel();
  if (sel < 0) return;
  irc->Whois(NickListBare(ChannelListBoxes[static_cast<std::size_t>(CurrentWindowIndex)]->Strings(sel)), "");
}

}  // namespace main_unit
