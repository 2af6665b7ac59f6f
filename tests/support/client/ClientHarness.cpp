/*
 * Carries out the client test harness: lazily started shared ngircd servers, raw-socket peers and
 * servers, and a ClientSession that swaps the client's global state for a test and restores it
 * afterwards. Every RawPeer and RawServer adds itself to a registry while it lives, and the
 * harness WaitUntil polls each entry before every check of its predicate, so socket reads happen
 * only inside waits, on the test's thread. ScriptServer reuses a RawPeer as its server-side
 * connection. ClientSession::Start must run before the calls that reach main_unit::frm_main, and
 * the free helpers read memos, lists and logs back for assertions.
 */
#include "support/client/ClientHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cerrno>

#include "client/program.h"
#include "client/uCommon.h"
#include "platform/inifile.h"
#include "platform/rtl.h"
#include "support/TestPeers.h"
#include "support/gui/gui_fixture.h"
#include "sysinfo/SysInfoUnits.h"

namespace clienttest {

namespace {

// A function-local static, so the server is built on first use, shared by every test of the run
// and destroyed at program exit.
testsupport::NgircdServer& Server() {
  static testsupport::NgircdServer server;
  return server;
}

// Kept by the RawPeer constructor and destructor; WaitUntil polls every entry, so a peer must
// leave the list before its memory goes away, which its destructor does first.
std::vector<RawPeer*>& LivePeers() {
  static std::vector<RawPeer*> peers;
  return peers;
}

// Kept the same way by RawServer's constructor and destructor.
std::vector<RawServer*>& LiveServers() {
  static std::vector<RawServer*> servers;
  return servers;
}

// One read from a non-blocking socket, appended to Into: true when bytes came, false when
// nothing is waiting or the connection ended (Fd is then closed and -1).
bool ReadSome(int& Fd, std::string& Into) {
  // The loop only retries after EINTR; a successful recv returns at once, and a zero result
  // (orderly close) or any error other than EAGAIN closes Fd, so the owner's Closed() or
  // HasClient() changes.
  while (Fd >= 0) {
    char buf[8192];
    const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      testsupport::CloseFd(Fd);
      return false;
    }
    Into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  return false;
}

}  // namespace

int ServerPort() {
  // Start is attempted only once: if it fails, Port() stays 0 for the rest of the run and later
  // calls do not retry.
  static bool tried = false;
  if (!tried) {
    tried = true;
    Server().Start();
  }
  return Server().Port();
}

std::string ServerLog() { return Server().Log(); }

int ShortNickServerPort() {
  // Its own static with a nick limit of 9, started only once and only when a test asks for it.
  static testsupport::NgircdServer server(9);
  static bool tried = false;
  if (!tried) {
    tried = true;
    server.Start();
  }
  return server.Port();
}

std::string Unique(const std::string& Head) {
  // Pre-incremented, so the first call with "nick" gives "nick1".
  static int counter = 0;
  return Head + std::to_string(++counter);
}

// Each evaluation of the predicate first drains every live peer and server, so Pred sees lines
// that arrived while the event loop ran.
bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs) {
  return testsupport::WaitUntil(
      [&] {
        for (RawPeer* p : LivePeers()) p->Poll();
        for (RawServer* s : LiveServers()) s->Poll();
        return Pred();
      },
      TimeoutMs);
}

// ---------------------------------------------------------------- RawPeer

RawPeer::RawPeer(std::string Nick) : FNick(std::move(Nick)) { LivePeers().push_back(this); }

// Unregisters before closing, so a later wait never polls a destroyed peer.
RawPeer::~RawPeer() {
  auto& v = LivePeers();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  testsupport::CloseFd(FFd);
}

bool RawPeer::Connect(int Port, const std::string& RealName) {
  // ServerPort() returns 0 when ngircd failed, so the connection fails at once without a socket.
  if (Port <= 0) return false;
  FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    testsupport::CloseFd(FFd);
    return false;
  }
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
  Send("NICK " + FNick);
  Send("USER " + FNick + " 0 * :" + (RealName.empty() ? "Peer " + FNick : RealName));
  // 376 ends the message of the day, 422 says there is none.
  return WaitUntil([&] { return !Find(" 376 " + FNick).empty() || !Find(" 422 " + FNick).empty(); });
}

// Any socket the peer held before is closed first.
void RawPeer::Adopt(int Fd) {
  testsupport::CloseFd(FFd);
  FFd = Fd;
  ::fcntl(FFd, F_SETFL, ::fcntl(FFd, F_GETFL) | O_NONBLOCK);
}

void RawPeer::Reset() {
  if (FFd < 0) return;
  // A linger time of zero makes close send a reset instead of an orderly close.
  linger l{1, 0};
  ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  testsupport::CloseFd(FFd);
}

void RawPeer::Send(const std::string& Line) {
  if (FFd >= 0) testsupport::WriteAll(FFd, Line + "\r\n");
}

bool RawPeer::Join(const std::string& Channel) {
  // The count is taken before sending, so lines from earlier joins cannot satisfy the waits; the
  // server's echo of the peer's own JOIN comes first, then 366 ends the names list.
  const std::size_t from = FLines.size();
  Send("JOIN " + Channel);
  return WaitFor(":" + FNick + "!", from) && WaitFor(" 366 " + FNick, from);
}

void RawPeer::Quit(const std::string& Reason) {
  Send("QUIT :" + Reason);
  // The result of the wait is not checked; Closed() turns true only when ReadSome sees the end of
  // the stream.
  WaitUntil([&] { return Closed(); });
}

std::string RawPeer::Find(const std::string& Part, std::size_t FromLine) const {
  for (std::size_t i = FromLine; i < FLines.size(); ++i)
    if (FLines[i].find(Part) != std::string::npos) return FLines[i];
  return {};
}

bool RawPeer::WaitFor(const std::string& Part, std::size_t FromLine, int TimeoutMs) {
  return WaitUntil([&] { return !Find(Part, FromLine).empty(); }, TimeoutMs);
}

// Reads until nothing is waiting, then splits on LF and drops one trailing CR; a partial line
// stays in FPending. Example: "PING :x\r\nPAR" records "PING :x", answers "PONG :x" and leaves
// "PAR".
void RawPeer::Poll() {
  while (ReadSome(FFd, FPending)) {
    std::size_t lf;
    while ((lf = FPending.find('\n')) != std::string::npos) {
      std::string line = FPending.substr(0, lf);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      FPending.erase(0, lf + 1);
      // The server's pings are answered at once, as any client does.
      if (AnswersPings && line.rfind("PING ", 0) == 0) Send("PONG " + line.substr(5));
      FLines.push_back(std::move(line));
    }
  }
}

// ---------------------------------------------------------------- ScriptServer

ScriptServer::ScriptServer() {
  // This connection is the server's end, so a PING from the client gets an answer only when the
  // test sends one.
  FConn.AnswersPings = false;
  // The zero-initialised address asks for port 0, so the system picks a free port, which
  // getsockname then reads back.
  FListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FListenFd < 0 || ::bind(FListenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(FListenFd, 4) != 0 || ::getsockname(FListenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // A non-fatal failure; FPort stays 0 and Accept returns false.
    ADD_FAILURE() << "scripted server cannot listen";
    testsupport::CloseFd(FListenFd);
    return;
  }
  FPort = ntohs(a.sin_port);
}

ScriptServer::~ScriptServer() { testsupport::CloseFd(FListenFd); }

bool ScriptServer::Accept(int TimeoutMs) {
  if (FListenFd < 0) return false;
  int fd = -1;
  // The listening socket is non-blocking, so accept4 fails until the client's connect, driven by
  // the pumped event loop, arrives.
  const bool ok =
      WaitUntil([&] { return (fd = ::accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; }, TimeoutMs);
  // Closed whether or not a client came, so a second Accept returns false.
  testsupport::CloseFd(FListenFd);
  if (!ok) return false;
  FConn.Adopt(fd);
  return true;
}

bool ScriptServer::Register(const std::string& Nick) {
  // Matches NICK and USER anywhere in the received lines from the first one on.
  if (!WaitFor("NICK") || !WaitFor("USER")) return false;
  const std::string me = std::string(":") + kName + " ";
  Send(me + "001 " + Nick + " :Welcome to the Script IRC Network " + Nick + "!u@127.0.0.1");
  Send(me + "002 " + Nick + " :Your host is " + kName + ", running version script-1");
  Send(me + "003 " + Nick + " :This server was created today");
  Send(me + "004 " + Nick + " " + kName + " script-1 iow biklmnopstv");
  Send(me + "376 " + Nick + " :End of MOTD command");
  // Needs main_unit::frm_main to exist, so ClientSession::Start must have run.
  return WaitUntil(
      [] { return main_unit::frm_main->irc->IsConnected() && !main_unit::frm_main->irc->InRegistration(); });
}

// ---------------------------------------------------------------- RawServer

RawServer::RawServer() {
  // Registered even if the socket setup below fails; Poll then does nothing, because both sockets
  // stay -1.
  LiveServers().push_back(this);
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 4) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    testsupport::CloseFd(FListen);
    return;
  }
  FPort = ntohs(a.sin_port);
}

RawServer::~RawServer() {
  auto& v = LiveServers();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  testsupport::CloseFd(FFd);
  testsupport::CloseFd(FListen);
}

void RawServer::Send(const std::string& Line) {
  if (FFd >= 0) testsupport::WriteAll(FFd, Line + "\r\n");
}

void RawServer::Poll() {
  // Accepts only while no client is connected; the listener stays open, so after a disconnect a
  // new client is accepted and welcomed afresh, while FReceived keeps the earlier bytes.
  if (FFd < 0 && FListen >= 0) {
    FFd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (FFd < 0) return;
    FWelcomed = false;
  }
  // Drains every byte waiting now.
  while (ReadSome(FFd, FReceived)) {
  }
  if (FFd < 0 || FWelcomed) return;
  // The last NICK is used, so after a reconnect the newest nick is welcomed. Example: "NICK
  // :bob\r\nUSER bob 0 * :B\r\n" gives "bob" once the colon is stripped.
  const auto nick = FReceived.rfind("NICK ");
  if (nick == std::string::npos || FReceived.find("USER ") == std::string::npos) return;
  const auto end = FReceived.find_first_of("\r\n", nick);
  // Waits until the nick's line end has arrived, so a partial nick is never welcomed.
  if (end == std::string::npos) return;
  std::string name = FReceived.substr(nick + 5, end - nick - 5);
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  FWelcomed = true;
  Send(":raw.quibo.test 001 " + name + " :Welcome");
  Send(":raw.quibo.test 376 " + name + " :End of /MOTD command.");
}

// ---------------------------------------------------------------- ClientSession

datetime::TDateTime ClientSession::FixedNow() {
  // The date and time-of-day values add up to one TDateTime; LogFile's month suffix and
  // Unstamped's stamp must agree with this value.
  return datetime::EncodeDate(2026, 3, 5) + datetime::EncodeTime(14, 7, 9, 0);
}

ClientSession::ClientSession() {
  // FTemp is the first member, so the folder exists before this body runs and is removed only
  // after the destructor body.
  FWorkDir = FTemp.path().toStdString();
  char buf[4096];
  // Saved so the destructor can return to it before FTemp removes the folder.
  if (getcwd(buf, sizeof buf)) FOldCwd = buf;
  if (chdir(FWorkDir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << FWorkDir;
  // Done after the chdir, so later settings reads start from the new folder.
  inifile::FlushIniCache();
  main_unit::ExePathOverride = DataDir();
  uCommon::Clock = [] { return FixedNow(); };
  // The previous tray check is kept for the destructor; during the test the tray reports itself
  // unavailable.
  FSavedTray = main_unit::Tfrm_main::TrayAvailable;
  main_unit::Tfrm_main::TrayAvailable = [] { return false; };
}

ClientSession::~ClientSession() {
  // Forms are destroyed only when Start made them.
  if (FStarted) program::DestroyForms();
  // Logs are written out while the temporary folder still exists.
  uCommon::FlushLogs();
  uCommon::Clock = nullptr;
  main_unit::ExePathOverride.clear();
  main_unit::Tfrm_main::TrayAvailable = FSavedTray;
  if (!FOldCwd.empty()) (void)chdir(FOldCwd.c_str());
}

main_unit::Tfrm_main* ClientSession::Start() {
  // The machine-information units start before the forms, as at program start.
  SysInfoUnits::InitializeUnits();
  program::CreateForms();
  FStarted = true;
  // Tests run without the client's two-second pacing; a test of pacing switches it on again
  // with a short interval.
  FPacedAsBuilt = main_unit::frm_main->irc->PacingOptions.Enabled;
  main_unit::frm_main->irc->PacingOptions.Enabled = false;
  main_unit::frm_main->show();
  // Handles the events that showing the window queued before the test goes on.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  return main_unit::frm_main;
}

bool ClientSession::Connect(const std::string& Nick) { return Connect(Nick, ServerPort()); }

bool ClientSession::Connect(const std::string& Nick, int port) {
  main_unit::Tfrm_main* f = Form();
  // A zero port means the server did not start.
  if (!f || port <= 0) return false;
  f->irc->IrcOptions.MyNick = Nick;
  f->irc->IrcOptions.UserName = Nick;
  f->irc->IrcOptions.ServerHost = "127.0.0.1";
  f->irc->IrcOptions.ServerPort = std::to_string(port);
  f->irc->Connect();
  return WaitUntil([f] { return f->irc->IsConnected() && !f->irc->InRegistration(); });
}

// Unlike Connect, UserName is left as it was.
bool ClientSession::ConnectTo(ScriptServer& Server, const std::string& Nick) {
  main_unit::Tfrm_main* f = Form();
  if (!f) return false;
  f->irc->IrcOptions.MyNick = Nick;
  f->irc->IrcOptions.ServerHost = "127.0.0.1";
  f->irc->IrcOptions.ServerPort = std::to_string(Server.Port());
  f->irc->Connect();
  // The client connects asynchronously; Accept pumps the event loop that carries out the connect,
  // so it must follow Connect.
  return Server.Accept() && Server.Register(Nick);
}

bool ClientSession::JoinChannel(const std::string& Channel) {
  main_unit::Tfrm_main* f = Form();
  // The connect timer's first tick after the welcome rejoins every open channel tab; a test's
  // channel joined before it would get its rejoin lines at any moment later.
  if (f->irc->IsConnected()) WaitUntil([f] { return !f->TimerConnect->Enabled(); });
  f->irc->Join(Channel);
  uCommon::OpenChannelWindow(Channel);
  // Selects the page whose index equals the number of channel memos: the newest channel tab, as
  // page 0 comes before the channel tabs.
  f->PageControl1->SetActivePageIndex(static_cast<int>(main_unit::ChannelMemos.size()));
  // The engine lists the channel only after the server's reply, so this waits for the server's
  // confirmation.
  return WaitUntil([&] { return f->irc->Channels().Find(Channel) != nullptr; });
}

TMemo* ClientSession::ChannelMemo(const std::string& Channel) const {
  // The name is lowered before the lookup, and an index outside the memo vector gives nullptr.
  const int32_t i = Form()->GetWindowIndex(rtl::LowerCase(Channel), "Channel");
  return i >= 0 && i < static_cast<int32_t>(main_unit::ChannelMemos.size())
             ? main_unit::ChannelMemos[static_cast<std::size_t>(i)]
             : nullptr;
}

TMemo* ClientSession::OpenChannelInFront(const std::string& Channel) {
  uCommon::OpenChannelWindow(Channel);
  TPageControl* pages = Form()->PageControl1;
  // Page 0 is skipped; captions match in any letter case, and when several match, the last one is
  // put in front.
  for (int i = 1; i < pages->PageCount(); ++i)
    if (rtl::SameText(pages->Pages(i)->Caption(), Channel)) pages->SetActivePageIndex(i);
  return ChannelMemo(Channel);
}

TListBox* ClientSession::ChannelList(const std::string& Channel) const {
  const int32_t i = Form()->GetWindowIndex(rtl::LowerCase(Channel), "Channel");
  return i >= 0 && i < static_cast<int32_t>(main_unit::ChannelListBoxes.size())
             ? main_unit::ChannelListBoxes[static_cast<std::size_t>(i)]
             : nullptr;
}

TMemo* ClientSession::PMMemo(const std::string& Nick) const {
  const int32_t i = Form()->GetWindowIndex(rtl::LowerCase(Nick), "PM");
  return i >= 0 && i < static_cast<int32_t>(main_unit::PMMemos.size()) ? main_unit::PMMemos[static_cast<std::size_t>(i)]
                                                                       : nullptr;
}

std::vector<std::string> ClientSession::Captions() const {
  std::vector<std::string> r;
  for (int i = 0; i < Form()->PageControl1->PageCount(); ++i) r.push_back(Form()->PageControl1->Pages(i)->Caption());
  return r;
}

std::string ClientSession::LogFile(const std::string& Name) const {
  // Flushed first, so a read of the file sees every gathered line.
  uCommon::FlushLogs();
  // Named as the client names it: from the name folded as the server folds names.
  return LogsDir() + uCommon::LogNameStem(main_unit::FoldName(Name)) + "-03-2026.log";
}

std::string ClientSession::ReadLog(const std::string& Name) const { return ReadFile(LogFile(Name)); }

std::string ClientSession::ReadFile(const std::string& Path) { return testsupport::FileText(Path); }

std::vector<std::string> MemoLines(const TMemo* Memo) {
  std::vector<std::string> r;
  // A null memo gives an empty vector.
  if (!Memo) return r;
  for (int i = 0; i < Memo->Lines.Count(); ++i) r.push_back(Memo->Lines[i]);
  return r;
}

std::vector<std::string> Unstamped(const TMemo* Memo) {
  std::vector<std::string> r = MemoLines(Memo);
  for (auto& l : r)
    if (l.rfind("[14:07] ", 0) == 0) l.erase(0, 8);
  return r;
}

void RecordSent(main_unit::Tfrm_main* Form, std::vector<std::string>& Into) {
  // Into is captured by reference, so it must outlive every send of the engine; this replaces any
  // earlier BeforeQuote hook.
  Form->irc->BeforeQuote = [&Into](TObject*, const std::string& Line) {
    Into.push_back(Line);
    return false;
  };
}

std::vector<std::string> ListItems(const TListBox* List) { return List ? List->Items() : std::vector<std::string>{}; }

bool Contains(const std::vector<std::string>& Lines, const std::string& Line) {
  return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
}

void Type(main_unit::Tfrm_main* Form, const std::string& Line) {
  Form->ed_Sendmsg->SetText(Line);
  // Moves the cursor to the end of the text before Enter is pressed.
  Form->ed_Sendmsg->end(false);
  guitest::KeyPress(Form->ed_Sendmsg, Qt::Key_Return, "\r");
}

void Paste(main_unit::Tfrm_main* Form, const std::string& Text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(Text));
  Form->ed_Sendmsg->setFocus();
  guitest::KeyPress(Form->ed_Sendmsg, Qt::Key_V, "\x16", Qt::ControlModifier);
}

::testing::AssertionResult RebuildsText(const std::string& Text, const std::vector<std::string>& Parts) {
  // One blank is skipped after each part. Example: "ab cd" with {"ab","cd"}: "ab" matches at 0, at
  // becomes 2, the blank moves it to 3, "cd" matches and at reaches 5, the full size; {"ab","c"}
  // ends at byte 4 of 5 and fails.
  std::size_t at = 0;
  for (const std::string& p : Parts) {
    if (Text.compare(at, p.size(), p) != 0)
      return ::testing::AssertionFailure() << "part \"" << p << "\" is not the text at byte " << at;
    at += p.size();
    if (at < Text.size() && Text[at] == ' ') ++at;
  }
  if (at != Text.size())
    return ::testing::AssertionFailure() << "the parts end at byte " << at << " of " << Text.size();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult JoinedWithPeer(ClientSession& S, const std::string& Nick, const std::string& Channel,
                                          RawPeer& Peer) {
  // The steps run in order and stop at the first failure, whose message names it.
  if (!S.Connect(Nick)) return ::testing::AssertionFailure() << Nick << " did not connect: " << ServerLog();
  if (!S.JoinChannel(Channel)) return ::testing::AssertionFailure() << Nick << " did not join " << Channel;
  if (!Peer.Connect() || !Peer.Join(Channel)) return ::testing::AssertionFailure() << "the peer is not in " << Channel;
  return ::testing::AssertionSuccess();
}

}  // namespace clienttest
