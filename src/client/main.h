// The main window Tfrm_main with its tabs, input line, toolbar, timers and tray icon, and the
// globals of the main unit that the other parts of the client share.
#pragma once

#include <QMenu>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/uCommon.h"
#include "engine/TambleCommon.h"
#include "engine/tamble.h"
#include "platform/inifile.h"
#include "platform/timer.h"
#include "platform/userdata.h"
#include "widgets/announcer.h"
#include "widgets/controls.h"
#include "widgets/listbox.h"
#include "widgets/memo.h"
#include "widgets/tabs.h"
#include "widgets/toolbar.h"

namespace main_unit {

// The settings file, in the user's config folder.
inline inifile::TIniFile SettingsFile() { return platform::ConfigFile("settings.qcf"); }

// ---- globals of the main unit ----
extern std::vector<std::string> InputHistory;
extern uCommon::THighlightedPages HighlightedPages;  // page numbers (decimal) of tabs with news
extern int HistoryCount, HistoryPos;
extern std::vector<TMemo*> ChannelMemos;
extern std::vector<TListBox*> ChannelListBoxes;
extern std::vector<TMemo*> PMMemos;
extern std::vector<std::unique_ptr<uCommon::TChatWindow>> ChatWindows;
extern int32_t PMCount, ChannelCount;
extern int TabCompleteIndex;
extern bool KickBanPending;
// The per-user data folder ($XDG_DATA_HOME/QuiboIRC/), with its trailing "/": it holds the
// "logs" folder and the feed reader's temporary file.
extern std::string ExePath;
extern int32_t CurrentWindowIndex, CurrentWindowNr;
extern std::string CurrentKey;     // FiSH key of the conversation being handled or sent to
extern bool WhoisForChannels;      // a WHOIS asked for the nick's channel list
extern std::string WhoisChannels;  // channel list of the last 319 reply
// Traffic meter switches.
extern bool AdaptersListed, UseBinaryUnits, UseDecimalUnits;
extern int32_t TrafficTicks;
extern bool AwayActive;  // the user is away

// ---- away and reports ----
extern std::string AwayReason;               // the away message
extern int32_t AwayStartUnix;                // start of the away time, Unix seconds
extern std::vector<QAction*> AwayMenuItems;  // the away entries of the away submenu
extern int AwayMenuItemCount;                // running number of their names

// When not empty, used as ExePath instead of the per-user data folder (tests).
extern std::string ExePathOverride;

// ---- server side: connect, operator kick and ban ----
extern std::string RejoinChannel;  // the channel being rejoined by the connect timer
// The kick that waits for the kick timer.
extern std::string KickNick, KickChannel, KickReason;
// The pending ban (KickBanPending): the nick whose WHOIS user reply is awaited and the channel
// to ban it in, both stored when the ban is asked for.
extern std::string BanNick, BanChannel;
extern std::string ManualKey;       // the key for decrypting a message by hand
extern std::string BanListChannel;  // channel of the last ban-list entry received
// Calls off a pending ban.
void ClearPendingBan();
// The record of the channel named Channel, nullptr when there is none.
uCommon::TChatWindow* ChannelRecordNamed(const std::string& Channel);
// Ask the server for a channel's modes or its ban list; the replies naming the channel go to
// its record until their end reply (ModeQueryPending, BanListRequested). The questions are the
// client's own: they wait behind what the user sends, and one of each kind waits per channel.
void AskChannelModes(const std::string& Channel);
void AskChannelBans(const std::string& Channel);
// A server's error reply about the channel of Rec answers the question about it asked first:
// that question ends, as its end reply would end it. False when none was awaited.
bool EndAnsweredQuestion(uCommon::TChatWindow& Rec);
// Whether some channel still awaits such replies.
bool ChannelModesAwaited();
bool ChannelBansAwaited();
// The user's parts: PartChannel sends one (TTamble::Part) and keeps it in mind until the
// server answers it (TakeAwaitedPart: its PART, or a refusal); a JOIN or PART of the own nick
// for such a channel is the user's doing, not the server's.
void PartChannel(const std::string& Channel, const std::string& Reason);
bool PartAwaited(const std::string& Channel);
// True, and forgotten, when a part of Channel awaited its answer.
bool TakeAwaitedPart(const std::string& Channel);
// No answer to them comes any more (a connection began or ended).
void ForgetAwaitedParts();
// No reply to those questions comes any more (the connection ended).
void ForgetChannelQuestions();
// Ends the names replies still arriving (a connection closed in the middle of one): their
// nick lists are shown again and the next reply starts them afresh.
void EndPendingNames();

class Tfrm_main : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_main(QWidget* parent = nullptr);
  ~Tfrm_main() override;

  // Window messages the handlers below answer.
  static constexpr unsigned SC_MINIMIZE = 0xF020;
  static constexpr unsigned WM_LBUTTONDBLCLK = 0x203;
  static constexpr unsigned WM_RBUTTONDOWN = 0x204;

  // ---- components ----
  TEdit* ed_Sendmsg;
  TButton* btn_sendmsg;
  TPageControl* PageControl1;
  TTabSheet* TabStatus;
  TMemo* MemoStatus;
  // Tells a screen reader the new lines of the conversation in front while the keyboard is
  // elsewhere in this window.
  TAnnouncer* Announcer;
  TToolBar* ToolBar;
  QToolButton* tbtn_connect;
  QToolButton* Tbtn_options;
  QToolButton* tbtn_loadlog;
  QToolButton* tbtn_rssfeeds;
  QToolButton* tbtn_chatmsgs;
  QToolButton* tbtn_aliases;
  std::unique_ptr<tamble::TTamble> irc;
  TTimer* TimerKick;
  TTimer* TimerConnect;
  TTimer* TimerBand;
  TTimer* HighlightTimer;
  QMenu* PopupMenu3;  // tray menu
  QAction* Show1;
  QAction* Exit1;
  QMenu* pop_Users;  // nick-list menu
  QAction* Whois1;
  QSystemTrayIcon* TrayIcon;

  // Whether a system tray is there to hide into (replaceable for tests).
  static std::function<bool()> TrayAvailable;

  // ---- lifecycle ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormResize();
  // Lays out one page and its conversation's memo and nick list from the current page area.
  void LayoutConversation(TTabSheet* page);
  void WMSysCommand(unsigned command);
  void WMTrayIcon(unsigned mouseMessage);
  void FormMouseDown(Qt::MouseButton button, int x, int y);
  void Tbtn_optionsClick();
  void Show1Click();
  void Exit1Click();

  // ---- lookups and small handlers ----
  int32_t GetWindowIndex(const std::string& Name, const std::string& Kind) const;
  int32_t GetWindowNr(const std::string& Name) const;
  int FindUserInChannel() const;
  std::string CalculateAwayTime(int64_t Seconds) const;
  std::string CalculateFlash(double Bytes) const;
  void PutInClipBoard(const std::string& Text);
  void DeleteMemoClick(Qt::MouseButton button, int x, int y);
  void LbDblClick(TListBox* Sender);
  void WhoisClick();

  // ---- tab highlighting ----
  // Marks a page for blinking (listed once in HighlightedPages); the active page is never marked.
  void AddHighlight(int Page);
  // OnTimer of HighlightTimer: every marked page takes the opposite state of the first one.
  void HighlightTimerTimer();

  // ---- log viewer ----
  void tbtn_loadlogClick();

  // ---- engine events ----
  void ircUserNickChange(TObject* Sender, const std::string& Oldnick, const std::string& Newnick);
  void ircUserJoin(TObject* Sender, const std::string& Nickname, const std::string& Hostname,
                   const std::string& ChannelName);
  void ircUserPart(TObject* Sender, const std::string& Nickname, const std::string& Hostname,
                   const std::string& Channelname, const std::string& Reason);
  void ircUserQuit(TObject* Sender, const std::string& Nickname, const std::string& User, const std::string& Host,
                   const std::string& Reason);
  void ircUserKick(TObject* Sender, const std::string& KickedUser, const std::string& Kicker,
                   const std::string& ChannelName, const std::string& Reason);
  void ircUserTopic(TObject* Sender, const std::string& ChannelName, const std::string& Nickname,
                    const std::string& Topic);
  void ircMessageChannel(TObject* Sender, const std::string& Channelname, const std::string& Content,
                         const std::string& Nickname, const std::string& Ident, const std::string& Mask);
  void ircMessageAction(TObject* Sender, const std::string& NickName, const std::string& Content,
                        const std::string& Destination);
  void ircMessagePrivate(TObject* Sender, const std::string& Nickname, const std::string& Ident,
                         const std::string& Mask, const std::string& Content);
  void ircMessageNotice(TObject* Sender, const std::string& NickName, const std::string& Content);
  void ircIRCNames(TObject* Sender, const std::string& Commanicks, const std::string& ChannelName, bool endofnames);
  void ircIRCMode(TObject* Sender, const std::string& Nickname, const std::string& Destination, const std::string& Mode,
                  const std::string& Parameter);
  void ircServerQuote(TObject* Sender, const std::string& Command);
  // Lines that were waiting to be sent when the connection ended (or QUIT went out).
  void ircLinesNotSent(TObject* Sender, int Count);
  // The client's own lines that were not sent because too many of them were waiting.
  void ircAutomaticLinesRefused(TObject* Sender, int Count);
  // The user's own join of a channel: its stored modes and bans are read afresh.
  void ircAfterJoined(TObject* Sender, const std::string& Channelname);
  // The connection's start and end: a connect that fails and a connection that ends without
  // the user asking are said in the Status tab, with the reason.
  void ircSocketConnect(TObject* Sender);
  void ircSocketError(TObject* Sender, uint16_t Error);
  void ircSocketDisconnect(TObject* Sender);
  void ircServerError(TObject* Sender, const std::string& ErrorString);

  // ---- what the server refuses; a registration that does not finish ----
  // OnIRCNickInUse: during registration the nick is taken, and the server waits for another.
  void ircIRCNickInUse(TObject* Sender, const std::string& Nickname);
  // A reply (numeric Code, the server's own words Text) that refuses what was sent to the
  // conversation Name: a join (any error reply naming a channel whose tab is joining), which
  // leaves the tab out of the channel, or a line. Said in that conversation's tab and log;
  // false when it has no tab.
  bool ServerRefused(int Code, const std::string& Name, const std::string& Text);
  // The server parted the user from Channel without the user asking (a forced part): the tab
  // is out of the channel, its nick list empty, and it says so.
  void PartedByServer(const std::string& Channel, const std::string& Reason);
  // The server put the user in Channel, which has no tab (a forward, a forced join): its tab
  // opens as a typed /join opens it, in front unless the user is in another conversation.
  void OpenJoinedChannel(const std::string& Channel);
  // Joins one channel as /join does: a new tab, or the tab it has (joined again when the user
  // is not in the channel). A key given is the key its rejoins use.
  void JoinChannel(const std::string& Channel, const std::string& Key);
  // Whether the Status tab is the tab in front (told by the tab itself, not by its caption: a
  // private conversation may be named "Status").
  bool StatusInFront() const;
  // During registration the server refused the nick (Why: "is already in use", ...): the Status
  // tab and the active tab say so and how to go on.
  void NickRefusedAtRegistration(const std::string& Nick, const std::string& Why);
  // Whether the connection is up and the server has not finished registering it.
  bool Registering() const;
  // Asks the server for the own nick Nick (/nick, going away and coming back); the own nick
  // changes when the server confirms it.
  void AskForNick(const std::string& Nick);
  // Whether a line of the user's may go to the conversation Target now. When not, nothing is
  // sent and the reason is said: in the Status tab while unconnected, else in Memo (the active
  // tab when Memo is nullptr).
  bool MaySay(const std::string& Target, TMemo* Memo);
  // The same question asked quietly: nothing is said.
  bool MaySayNow(const std::string& Target) const;
  // The memo of the active tab when it is a conversation, else the Status tab's.
  TMemo* ActiveMemo() const;
  // How long the client waits for the server's welcome once the connection is up; without it
  // the Status tab says so and the connection is closed. Tests shorten it.
  int WelcomeTimeoutMs = 60000;
  TTimer* TimerWelcome;
  void TimerWelcomeTimer();
  // A connection that has gone silent (a server stopped, a laptop suspended, a router that
  // forgot the connection): when nothing has come from the server for SilenceBeforePingMs, it
  // is sent a PING; when nothing comes within PingAnswerMs more, the Status tab and the active
  // tab say so and the connection is closed as a lost one. Tests shorten them.
  int SilenceBeforePingMs = 120000;
  int PingAnswerMs = 60000;
  TTimer* TimerSilence;
  void TimerSilenceTimer();
  // Every line from the server passes here first: the server is there. True for the answer to
  // the client's own PING, which needs no showing.
  bool HeardFromServer(const std::string& Line);

  // ---- input line: sending, history, nick completion, aliases ----
  // Binds the input line, the Send button and the Tab completion; called once at creation.
  void SetupInput();
  void ed_SendmsgKeyPress(int& Key);
  void ed_SendmsgKeyDown(int& Key, Qt::KeyboardModifiers Shift);
  void btn_sendmsgClick();
  // Sends the input line's text and empties it. A block with line breaks (pasted or dropped,
  // it waits in the input line until Enter or Send) goes out line by line, each as if typed.
  void SendMessage();
  // One input line: history, connection check, alias expansion, command or chat text.
  void SendInputLine(const std::string& Line);
  // Tab in the input line; true when the key was taken.
  bool FormShortCut(int Key);

  // ---- slash commands ----
  void SendCommandMsg(const std::string& Command, const std::string& Line);
  // ---- server side: connect button and timers ----
  void tbtn_connectClick();
  void TimerConnectTimer();
  void TimerKickTimer();
  // One ban-list reply (367) for the channel's record: channel, mask, setter, Unix time.
  void CreateChannelBanList(const std::string& Channel, const std::string& Mask, const std::string& Setter,
                            const std::string& Time);

  // ---- nick-list operator menu ----
  QMenu* Control1 = nullptr;
  QAction* Op1 = nullptr;
  QAction* Deop1 = nullptr;
  QAction* voice1 = nullptr;
  QAction* Devoice1 = nullptr;
  QAction* Kick1 = nullptr;
  QAction* kickwhy1 = nullptr;
  QAction* Ban1 = nullptr;
  QAction* BanKick1 = nullptr;
  QAction* BanKickwhy1 = nullptr;
  // Adds the "Control" submenu to pop_Users; called once at creation.
  void BuildOperatorMenu();
  void ListboxMouseDown(Qt::MouseButton Button, int X, int Y);
  void OpClick();
  void DeopClick();
  void voiceClick();
  void DevoiceClick();
  void KickClick();
  void kickwhyClick();
  void BanClick();
  void BanKickClick();
  void BanKickwhyClick();

  // ---- away, reports and the information menu ----
  QMenu* pop_Info = nullptr;  // a chat text's right-click menu
  QMenu* Meter1 = nullptr;    // bandwidth-meter submenu
  QMenu* AwayScript1 = nullptr;
  QMenu* Away1 = nullptr;  // away entries, "Reason" last
  QAction* Reason1 = nullptr;
  QAction* Awayoff1 = nullptr;
  QMenu* ComputerInfo1 = nullptr;
  QAction* FileXfer1 = nullptr;
  QMenu* Slap1 = nullptr;  // nick-list fun items
  // Right button on a chat text: adjusts and pops up pop_Info at the cursor (Popup replaceable
  // for tests).
  void MemoMouseDown(Qt::MouseButton Button, int X, int Y);
  std::function<void(QMenu*)> PopupAtCursor;
  void Reason1Click();
  void SetUserAway(QAction* Sender);
  void Awayoff1Click();
  void Gebruikgisteren1Click();
  void Gebruiktotaal1Click();
  void SystemUptime1Click();
  void FileXfer1Click();
  void RecordUptime1Click();
  void TimerBandTimer();
  // Lists the interfaces in the options dialog's adapter list and starts the band timer.
  void FillAdapterList(TComboBox* List);
  // "Encrypt ACTION" and "Encrypt NOTICE": check items, kept in the settings file.
  QAction* EncryptACTION1 = nullptr;
  QAction* EncryptNOTICE1 = nullptr;
  // Whether actions (notices) to a conversation with a key go out encrypted.
  bool EncryptsActions() const;
  bool EncryptsNotices() const;
  void ShowKey1Click();
  void SetNewKey1Click();
  void RemoveKey1Click();
  void ManualDecryptKey1Click();
  void ManualDecrypt1Click();
  void tbtn_aliasesClick();
  void Trout1Click();
  void Chair1Click();
  void StealCookies1Click();
  void FckYou1Click();
  void MemoMouseUp();
  void MemoKeyPress(int& Key);
  // Puts the text selected in the active tab's chat view on the clipboard and ends the
  // selection; false (nothing done) when nothing is selected there.
  bool CopyChatSelection();
  // A printable key typed in a chat text goes on to the input line, which takes the focus.
  void MemoTyping(QKeyEvent* Key);
  void MemoDblClick();
  // F2: Channel Status for the channel in front, as a double click on its chat view.
  QShortcut* ChannelStatusKey = nullptr;
  // Lines (as a screen reader was told them) arrived in a conversation's chat view: heard
  // through Announcer when it is the conversation in front and the keyboard is elsewhere in
  // this window (with the focus, the view itself is read as a terminal, which speaks them),
  // each line as who said what, without its time stamp.
  void ChatLinesTold(TMemo* Memo, const QString& Lines);
  void PageControl1Change();
  // The user brought another tab to the front (OnChange of PageControl1): with the keyboard
  // outside the tab row (which tells its tab itself), the name of the conversation now in
  // front is heard through Announcer, so the user knows where the next line goes.
  void PageControl1UserChange();
  // Builds pop_Info and the fun items of pop_Users, and registers the report sink.
  void BuildReportMenus();
  // The menu action with this object name (nullptr when none): tests click items by name.
  QAction* MenuAction(const std::string& Name) const;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void BuildForm();
  void BindEngineEvents(tamble::TTamble& engine);
  // Every channel tab says "Disconnected from server!" and its nick list empties.
  void ChannelsDisconnected();
  // The connection the window saw come up and not yet end: its server, and the text of the
  // last ERROR line the server sent on it.
  bool FLinkUp = false;
  std::string FLinkServer, FServerError;
  // The numeric of the server line being handled (0 for none): the engine raises a line's
  // typed event right after the raw-line handler has seen it.
  int FLineNumeric = 0;
  // The server has welcomed this connection (001).
  bool FWelcomed = false;
  // The connect timer has done its work (rejoin, identify, after-connect join) for this
  // connection: further welcome replies do not start it again.
  bool FAfterConnectDone = false;
  // The parameters of the server line being handled (views into it, valid while it is).
  TambleCommon::TLineParts FLineParts;
  // The nick the server refused during this registration, and why ("" when none).
  std::string FRefusedNick, FRefusedWhy;
  // Starts the wait for the welcome afresh.
  void RestartWelcomeWait();
  // The Connect button asked for the feeds to start once the server has welcomed the connection.
  bool FFeedsAtWelcome = false;
  // The silence watch of the connection: when the last line came, whether a PING of the
  // client's waits for its answer (and since when), and its token until the answer came.
  std::chrono::steady_clock::time_point FLastHeard{}, FPingSentAt{};
  bool FPingWaits = false;
  std::string FPingToken;
  uint64_t FPingSerial = 0;
  // Runs the silence timer to tick in Ms (or stops it).
  void WatchSilence(std::chrono::milliseconds Ms);
  void StopSilenceWatch();
  // What the tabs say of a nick refused during registration, and of a line not sent because
  // the registration has not finished.
  std::string NickRefusedText() const;
  std::string NotRegisteredLine() const;
  // Every channel tab is out of its channel (a connection began or ended).
  void MarkChannelsOut();
  void SavePosition();
  void PlaceFrame();
  bool FClosing = false;
  // The frame's offset from the client area, as last seen while the window manager framed us.
  QPoint FFrameOffset;
  bool FHaveFrameOffset = false;

 public:
  // Where the window's frame stands. Qt can keep stale (zero) frame margins after the window is
  // shown again from the tray; the offset seen earlier still holds then.
  QPoint FramePosition();
};

extern Tfrm_main* frm_main;

// The client's side of the machine-information reports: posts into the active conversation.
void RegisterReportSink();
void UnregisterReportSink();

// ---- conversation lookups ----
// A nick or channel name folded, and two names compared, the way the server compares them
// (the CASEMAPPING of its 005 reply; rfc1459 before one arrives).
std::string FoldName(const std::string& Name);
bool SameName(const std::string& A, const std::string& B);
// A name folded under the widest case mapping a server can announce (rfc1459): names that are
// one under any mapping have one key, so an index by this key stands whatever mapping the
// server announces, and a lookup then compares with SameName.
std::string WidestFold(std::string_view Name);
// GetWindowIndex and GetWindowNr find a record through an index by that key, whatever the
// number of conversations and whatever the server's case mapping. NewChatWindow's append keeps
// it; anything else that changes ChatWindows (a record removed or renamed, the list cleared)
// calls ChatWindowsChanged, and the index is made again on the next lookup.
void ChatWindowAppended();
void ChatWindowsChanged();
// How many times the index has been made (a change of the server's case mapping never makes it).
std::size_t WindowIndexBuilds();

// Channel window indexes (each followed by ";") of the channel tabs whose nick list holds Nick,
// appended to List; "-1" when a "#" tab has no record.
void GetUserChannels(const std::string& Nick, std::string& List);
// The mark ("@", "+", ...) with which Channel stands in the stored WHOIS channel list.
std::string GetUserChannelPrefix(const std::string& Nick, const std::string& Channel);

// ---- input line: nick completion ----
extern std::string TabCompletePrefix;  // the word being completed, as first typed
// The next nick of the active conversation that begins with Prefix after StartIndex ("" when none).
std::string CompleteNick(const std::string& Prefix, int StartIndex);

// ---- slash commands: own words to a private conversation ----
// The text of a message to Target as the client shows and logs it: a NickServ "identify"
// keeps its password off the screen and out of the logs.
std::string EchoText(const std::string& Target, const std::string& Text);
// uCommon::SayToPM, with the shown and logged line masked by EchoText.
void SayToPMMasked(int32_t Index, const std::string& Target, const std::string& Nick, const std::string& Text);

}  // namespace main_unit
