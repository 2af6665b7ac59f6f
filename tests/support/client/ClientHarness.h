// End-to-end harness of the client tests: the real main window on the offscreen platform with
// a fixed clock, a temporary working folder (settings.qcf, the data folder with logs/), the
// program's ngircd on a free loopback port, and raw-socket peers: small scripted IRC clients
// that act on the server and record every line they receive.
//
// Everything runs on the test's thread: waits pump the Qt event loop (which drives the client)
// and read the peers' sockets, so a test reads back memo lines, nick lists and files as soon
// as a wait returns.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/main.h"
#include "platform/datetime.h"
#include "platform/dialogs.h"

namespace clienttest {

// The program's ngircd, started on first use and stopped when the program ends; 0 when it
// could not be started.
int ServerPort();
std::string ServerLog();
// A second ngircd of the program that takes nicks of at most 9 characters.
int ShortNickServerPort();

// A name no other test of this run has used ("<head><n>"), for nicks and channels on the
// shared server.
std::string Unique(const std::string& Head);

// Pumps the event loop and every live peer until Pred holds; false at timeout.
bool WaitUntil(const std::function<bool()>& Pred, int TimeoutMs = 5000);

// A raw-socket IRC client on the program's ngircd.
class RawPeer {
 public:
  explicit RawPeer(std::string Nick);
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  const std::string& Nick() const { return FNick; }
  // Connects and registers (waits for the end of the message of the day); the real name is
  // "Peer <nick>" unless given.
  bool Connect(int Port = ServerPort(), const std::string& RealName = "");
  // Sends one line; CR LF is appended.
  void Send(const std::string& Line);
  // Sends JOIN and waits until the server confirms it.
  bool Join(const std::string& Channel);
  // Sends QUIT and waits until the server closes the connection.
  void Quit(const std::string& Reason);

  // Every line received so far, without its line end.
  const std::vector<std::string>& Lines() const { return FLines; }
  // The first received line (from the FromLine'th on) containing Part, "" when none.
  std::string Find(const std::string& Part, std::size_t FromLine = 0) const;
  // Waits until a line containing Part arrives (counting from line FromLine on).
  bool WaitFor(const std::string& Part, std::size_t FromLine = 0, int TimeoutMs = 5000);
  // Takes over a connected socket (a scripted server's accepted client).
  void Adopt(int Fd);
  // Ends the connection with a reset instead of an orderly close.
  void Reset();
  // Reads whatever has arrived, without waiting.
  void Poll();
  bool Closed() const { return FFd < 0; }
  // A client answers the PINGs it receives at once; a server's end of a connection does not.
  bool AnswersPings = true;

 private:
  std::string FNick;
  int FFd = -1;
  std::string FPending;
  std::vector<std::string> FLines;
};

// A scripted IRC server on a free loopback port: accepts one client, records its lines and
// sends whatever the test scripts.
class ScriptServer {
 public:
  static constexpr const char* kName = "irc.script.test";
  ScriptServer();
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;
  int Port() const { return FPort; }
  // Waits (pumping the event loop) for the client's connection.
  bool Accept(int TimeoutMs = 5000);
  // Waits for the client's NICK and USER and answers them with 001 to 004 and 376.
  bool Register(const std::string& Nick);
  void Send(const std::string& Line) { FConn.Send(Line); }
  // Drops the client's connection with a reset.
  void ResetConnection() { FConn.Reset(); }
  // Whether the client has closed its connection (as read by the last wait).
  bool Closed() const { return FConn.Closed(); }
  const std::vector<std::string>& Lines() const { return FConn.Lines(); }
  std::string Find(const std::string& Part, std::size_t FromLine = 0) const { return FConn.Find(Part, FromLine); }
  bool WaitFor(const std::string& Part, std::size_t FromLine = 0, int TimeoutMs = 5000) {
    return FConn.WaitFor(Part, FromLine, TimeoutMs);
  }

 private:
  int FListenFd = -1;
  int FPort = 0;
  RawPeer FConn{"client"};
};

// A raw-socket IRC server for one client on a free loopback port: it welcomes the client
// (001 and 376) once NICK and USER have arrived, and records every byte the client sends, so a
// test reads the exact wire. Polled by WaitUntil like the peers.
class RawServer {
 public:
  RawServer();
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int Port() const { return FPort; }
  // Every byte received from the client so far.
  const std::string& Received() const { return FReceived; }
  // Sends one line to the client; CR LF is appended.
  void Send(const std::string& Line);
  // True while a client is connected.
  bool HasClient() const { return FFd >= 0; }
  // Accepts a waiting client and reads whatever has arrived, without waiting.
  void Poll();

 private:
  int FListen = -1;
  int FPort = 0;
  int FFd = -1;
  bool FWelcomed = false;
  std::string FReceived;
};

// The main window of the client, offscreen, in a temporary working folder.
class ClientSession {
 public:
  // The clock every client time stamp reads: 2026-03-05 14:07:09.
  static datetime::TDateTime FixedNow();

  ClientSession();
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Working folder (settings.qcf) and the data folder whose logs/ holds the log files.
  std::string WorkDir() const { return FWorkDir; }
  std::string DataDir() const { return FWorkDir + "/data/"; }
  std::string LogsDir() const { return DataDir() + "logs/"; }

  // Makes the forms and shows the main window, its engine's pacing switched off.
  main_unit::Tfrm_main* Start();
  // Whether the main window paced its engine as it was made.
  bool PacedAsBuilt() const { return FPacedAsBuilt; }
  main_unit::Tfrm_main* Form() const { return main_unit::frm_main; }
  // Connects the client to the program's ngircd as Nick and waits for the end of registration.
  bool Connect(const std::string& Nick);
  // The same with the server on Port (ngircd or a RawServer).
  bool Connect(const std::string& Nick, int Port);
  // Connects the engine as Nick to a scripted server and has the server register it.
  bool ConnectTo(ScriptServer& Server, const std::string& Nick);
  // Joins a channel the way the join command does: JOIN through the engine, the channel tab
  // opened and made active, once the connect timer has had its tick; waits until the server has
  // confirmed the join.
  bool JoinChannel(const std::string& Channel);

  // The memo and nick list of the channel tab captioned Channel, nullptr when none.
  TMemo* ChannelMemo(const std::string& Channel) const;
  TListBox* ChannelList(const std::string& Channel) const;
  TMemo* PMMemo(const std::string& Nick) const;
  // Opens a channel's tab as /join does, without a server, and puts it in front; its chat view.
  TMemo* OpenChannelInFront(const std::string& Channel);
  // Captions of all tabs, in page order.
  std::vector<std::string> Captions() const;

  // The log file of a conversation for the fixed month (one file whatever the letter case of
  // the name), after every gathered line is written.
  std::string LogFile(const std::string& Name) const;
  std::string ReadLog(const std::string& Name) const;
  static std::string ReadFile(const std::string& Path);

  dialogs::TScriptedDialogs& Boxes() { return FBoxes; }

 private:
  QTemporaryDir FTemp;
  std::string FWorkDir, FOldCwd;
  dialogs::TScriptedDialogs FBoxes;
  std::function<bool()> FSavedTray;
  bool FStarted = false;
  bool FPacedAsBuilt = false;
};

// From now on every line the form's engine sends is appended to Into (it is not stopped).
void RecordSent(main_unit::Tfrm_main* Form, std::vector<std::string>& Into);

// A memo's lines with the fixed time stamp "[14:07] " taken off where a line carries it.
std::vector<std::string> Unstamped(const TMemo* Memo);
// All lines of a memo (as they were added).
std::vector<std::string> MemoLines(const TMemo* Memo);
std::vector<std::string> ListItems(const TListBox* List);
// Whether Line is one of Lines, to the letter.
bool Contains(const std::vector<std::string>& Lines, const std::string& Line);
// Types Line into the main window's input line and presses Enter.
void Type(main_unit::Tfrm_main* Form, const std::string& Line);
// Pastes Text into the input line with Ctrl+V (a block with line breaks then waits for Enter).
void Paste(main_unit::Tfrm_main* Form, const std::string& Text);
// Whether Parts, read in order, give Text back: every part is the text's next bytes, and only a
// blank a part ended at is left out (the way own text is split to fit one line).
::testing::AssertionResult RebuildsText(const std::string& Text, const std::vector<std::string>& Parts);

// The started session connects as Nick and joins Channel, and Peer connects and joins it too.
::testing::AssertionResult JoinedWithPeer(ClientSession& S, const std::string& Nick, const std::string& Channel,
                                          RawPeer& Peer);

// A test with the main window connected to the program's ngircd as Me, a nick Unique makes
// from NickHead. A fixture that sets up more calls this SetUp first and stops on
// HasFatalFailure().
class ConnectedClientTest : public ::testing::Test {
 protected:
  explicit ConnectedClientTest(std::string NickHead) : FNickHead(std::move(NickHead)) {}
  void SetUp() override {
    ASSERT_GT(ServerPort(), 0) << "ngircd did not start";
    f = S.Start();
    Me = Unique(FNickHead);
    ASSERT_TRUE(S.Connect(Me)) << ServerLog();
  }

  ClientSession S;
  main_unit::Tfrm_main* f = nullptr;
  std::string Me;

 private:
  std::string FNickHead;
};

}  // namespace clienttest
