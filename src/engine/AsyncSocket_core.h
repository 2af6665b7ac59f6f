// The base of the socket component: the exception, states, options, window messages and
// event types, and TCustomAsyncSocket (handle, message window, states, events, send
// queue, errors, listening and the other socket operations). Users include
// "engine/AsyncSocket.h".
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/SockBuf.h"
#include "engine/SockLogger.h"
#include "platform/MessageWindow.h"
#include "platform/WinSock.h"
#include "platform/classes.h"

namespace AsyncSocket {

using msgwin::HWND;
using msgwin::TMessage;
using msgwin::UINT;
using SockLogger::TLogOption;
using SockLogger::TSockLogger;
using winsock::INVALID_SOCKET;
using winsock::SOCKET;

class ESocketException : public std::exception {
 public:
  explicit ESocketException(std::string Msg) : FMessage(std::move(Msg)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

enum TSocketState {
  wsInvalidState,
  wsOpened,
  wsBound,
  wsConnecting,
  wsSocksConnected,
  wsConnected,
  wsAccepting,
  wsListening,
  wsClosed
};
enum TSocketSendFlags { wsSendNormal, wsSendUrgent };
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };
enum TSocketKeepAliveOnOff { wsKeepAliveOff, wsKeepAliveOnCustom, wsKeepAliveOnSystem };
// ComponentOptions is a set of these bits.
enum TSocketOption : unsigned { wsoNoReceiveLoop = 1u, wsoTcpNoDelay = 2u, wsoSIO_RCVALL = 4u };
using TSocketOptions = unsigned;
enum TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };
enum TSocksAuthState { socksAuthStart, socksAuthSuccess, socksAuthFailure, socksAuthNotRequired };

// Messages of the socket's window.
constexpr UINT WM_ASYNCSELECT = msgwin::WM_USER + 1;
constexpr UINT WM_ASYNCGETHOSTBYNAME = msgwin::WM_USER + 2;
constexpr UINT WM_ASYNCGETHOSTBYADDR = msgwin::WM_USER + 3;
constexpr UINT WM_CLOSE_DELAYED = msgwin::WM_USER + 4;
constexpr UINT WM_WSOCKET_RELEASE = msgwin::WM_USER + 5;
constexpr UINT WM_TRIGGER_EXCEPTION = msgwin::WM_USER + 6;
// The SOCKS negotiation's time is up; LParam names the connection it was started for.
constexpr UINT WM_SOCKS_TIMEOUT = msgwin::WM_USER + 7;
constexpr UINT WM_TRIGGER_DATA_AVAILABLE = msgwin::WM_USER + 20;

// Event types.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TChangeState = std::function<void(TObject* Sender, TSocketState OldState, TSocketState NewState)>;
using TSessionConnected = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TDataAvailable = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TDataSent = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TSendData = std::function<void(TObject* Sender, int BytesSent)>;
using TSessionClosed = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TSessionAvailable = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TDnsLookupDone = std::function<void(TObject* Sender, std::uint16_t ErrCode)>;
using TBgExceptionEvent = std::function<void(TObject* Sender, const std::exception& E, bool& CanClose)>;
using TLineLimitEvent = std::function<void(TObject* Sender, int RcvdLength, bool& ClearData)>;
using TSocksErrorEvent = std::function<void(TObject* Sender, int Error, const std::string& Msg)>;
using TSocksAuthStateEvent = std::function<void(TObject* Sender, TSocksAuthState AuthState)>;

class TCustomAsyncSocket : public TObject {
 public:
  TCustomAsyncSocket();
  TCustomAsyncSocket(const TCustomAsyncSocket&) = delete;
  TCustomAsyncSocket& operator=(const TCustomAsyncSocket&) = delete;

  // Deletes the socket, at once or, while a call into it is running, when that call ends.
  void Free();

  std::string Name;

  // Properties.
  const std::string& Addr() const { return FAddrStr; }
  void SetAddr(const std::string& Value);
  const std::string& Port() const { return FPortStr; }
  virtual void SetPort(const std::string& Value);
  const std::string& Proto() const { return FProtoStr; }
  virtual void SetProto(const std::string& Value);
  const std::string& LocalAddr() const { return FLocalAddr; }
  void SetLocalAddr(const std::string& Value);
  const std::string& LocalPort() const { return FLocalPortStr; }
  void SetLocalPort(const std::string& Value);
  TSocketState State() const { return FState; }
  int LastError() const { return FLastError; }
  int ReadCount() const { return FReadCount; }
  virtual int RcvdCount();
  std::string DnsResult;
  std::vector<std::string> DnsResultList;
  std::string PeerAddr();
  std::string PeerPort();
  bool MultiThreaded = false;
  TSocketOptions ComponentOptions = 0;
  bool ReuseAddr = false;
  bool MultiCast = false;
  std::string MultiCastAddrStr;
  int MultiCastIpTTL = 1;
  int ListenBacklog = 5;
  std::uint8_t ReqVerLow() const;
  void SetReqVerLow(std::uint8_t Value);
  std::uint8_t ReqVerHigh() const;
  void SetReqVerHigh(std::uint8_t Value);
  TSocketLingerOnOff LingerOnOff = wsLingerOn;
  int LingerTimeout = 0;
  TSocketKeepAliveOnOff KeepAliveOnOff = wsKeepAliveOnSystem;
  int KeepAliveTime = 30000;
  int KeepAliveInterval = 1000;
  // Seconds a Flush waits for the peer to take the data; 0 or less waits without limit.
  int FlushTimeout = 60;
  TSocketSendFlags SendFlags() const;
  void SetSendFlags(TSocketSendFlags Value);
  TSockLogger* GetSockLogger() const { return FSockLogger; }
  virtual void SetSockLogger(TSockLogger* Value);
  SOCKET HSocket() const { return FHSocket; }
  HWND Handle() const { return FWindowHandle; }
  bool AllSent() const { return bAllSent; }
  bool Paused() const { return FPaused; }

  // Events.
  TChangeState OnChangeState;
  TSessionConnected OnSessionConnected;
  TDataAvailable OnDataAvailable;
  TDataSent OnDataSent;
  TSendData OnSendData;
  TSessionClosed OnSessionClosed;
  TSessionAvailable OnSessionAvailable;
  TDnsLookupDone OnDnsLookupDone;
  TNotifyEvent OnError;
  TBgExceptionEvent OnBgException;

  // Operations.
  virtual void Connect();
  virtual void Close();
  virtual void CloseDelayed();
  virtual void Release();
  virtual void Abort();
  virtual void Flush();
  virtual void DrainUntilClosed();
  virtual void Listen();
  virtual SOCKET Accept();
  virtual int Receive(void* Buffer, int BufferSize);
  // Reads what is ready (the offered line in line mode, line end included) into S.
  virtual int ReceiveString(std::string& S);
  std::string ReceiveStr();
  virtual int ReceiveFrom(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen);
  virtual int Send(const void* Data, int Len);
  virtual int SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len);
  virtual int SendString(const std::string& S);
  virtual void DnsLookup(const std::string& HostName);
  virtual void ReverseDnsLookup(const std::string& HostAddr);
  virtual void ReverseDnsLookupSync(const std::string& HostAddr);
  virtual void CancelDnsLookup();
  virtual int GetPeerName(sockaddr_in& Name, int NameLen);
  virtual std::string GetSocketPort();
  virtual std::string GetSocketAddr();
  static bool HasValue64(const std::uint8_t (&Value)[8]);
  static void ClearValue64(std::uint8_t (&Value)[8]);
  static bool SameValue64(const std::uint8_t (&A)[8], const std::uint8_t (&B)[8], bool Equal);
  virtual int GetSockName(sockaddr_in& SockAddr, int& NameLen);
  virtual void Dup(SOCKET NewHSocket);
  virtual void Shutdown(int How);
  virtual void Pause();
  virtual void Resume();
  virtual void QueueSendData(const void* Data, int Len);
  virtual void ProcessPendingMessages();
  virtual void ThreadAttach();
  virtual void ThreadDetach();
  void DeleteBufferedData();

 protected:
  virtual ~TCustomAsyncSocket();
  // Run by the most-derived destructor (and only once): closes while every level still
  // stands, then releases what the base owns.
  void Teardown();
  bool Destroying() const { return FDestroying; }
  // True once the socket was freed (or is being destroyed): no more events may be raised.
  bool Gone() const { return FDestroying || FFreePending; }

  // Keeps the object alive while a call into it runs.
  class TDispatchGuard {
   public:
    explicit TDispatchGuard(TCustomAsyncSocket* S) : FSocket(S) { ++FSocket->FDispatchDepth; }
    ~TDispatchGuard();
    TDispatchGuard(const TDispatchGuard&) = delete;
    TDispatchGuard& operator=(const TDispatchGuard&) = delete;

   private:
    TCustomAsyncSocket* FSocket;
  };

  virtual void DebugLog(TLogOption LogOption, const std::string& Msg);
  virtual bool CheckLogOptions(TLogOption LogOption);
  virtual void WndProc(TMessage& MsgRec);
  virtual void CreateHiddenWindow();
  virtual void DestroyHiddenWindow();
  virtual void TryToSend();
  virtual void ResetToDefaults();
  virtual void CloseConnection(bool Shut, std::uint16_t ErrCode);
  virtual void AbortConnection(std::uint16_t ErrCode);
  virtual void BindLocal();
  virtual int SendChunk(const void* Data, int Len);
  virtual void ReportError(const std::string& Msg);
  virtual void HandleBgException(const std::exception& E);
  virtual bool TriggerDataAvailable(std::uint16_t ErrCode);
  virtual void TriggerSessionAvailable(std::uint16_t ErrCode);
  virtual void NotifySessionConnected(std::uint16_t ErrCode);
  virtual void TriggerSessionConnected(std::uint16_t ErrCode);
  virtual void TriggerSessionClosed(std::uint16_t ErrCode);
  virtual void TriggerDataSent(std::uint16_t ErrCode);
  virtual void TriggerSendData(int BytesSent);
  virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
  virtual void TriggerDnsLookupDone(std::uint16_t ErrCode);
  virtual void TriggerError();
  virtual int RecvRaw(void* Buffer, int BufferSize, int Flags);
  virtual int RecvFromRaw(void* Buffer, int BufferSize, sockaddr_in& From, int& FromLen);
  virtual void HandleConnectEvent(std::uint16_t Err);
  virtual void HandleReadEvent(std::uint16_t Err);
  virtual void HandleWriteEvent(std::uint16_t Err);
  virtual void HandleAcceptEvent(std::uint16_t Err);
  virtual void HandleCloseEvent(std::uint16_t Err);
  virtual void MarkConnected();

  // Sets LastError (and the thread's socket error) to Code, then reports Msg.
  void ReportErrorCode(int Code, const std::string& Msg);
  void SetEndpointField(const std::string& Value, std::string& Field, bool& Assigned, bool& Resolved,
                        const char* FieldName);
  void ReportErrorFmt(const char* Fmt, const std::string& Arg);
  void ReportErrorFmt(const char* Fmt, int Arg);
  // The standard failure report of a socket call named SockFunc (error from WSAGetLastError).
  void SocketError(const std::string& SockFunc);
  // The same after closing the handle that the failing call left open.
  void SocketErrorAndClose(const std::string& SockFunc);
  void ChangeState(TSocketState NewState);
  // A datagram or raw socket that Listen opened: listening, then connected at once. False when
  // a handler freed the socket on the way.
  bool AnnounceOpenWithoutPeer();
  // Opening, shared by Connect, Listen, Dup and the SOCKS level's Connect.
  bool ResolveGuarded(const char* Prefix, const std::function<void()>& Steps);
  void ResolveProtocol(bool Listening);
  void ResolveRemotePort(const std::string& PortText);
  void ResolveRemoteHost(const std::string& HostText);
  bool ResolveAndOpen(bool Listening);
  bool ReadBufferSizes();
  bool SwitchOptionOn(int Level, int Option, const char* SockFunc, bool CloseOnError = false);
  bool SelectEvents(long Mask, const char* SockFunc);
  // Delivers what waits. A read report gives the event loop its turn back after a short while
  // even when more waits (the notifier reports it again at once), so a flood never freezes the
  // window; the close path drains everything.
  void ASyncReceive(std::uint16_t Error, TSocketOptions MySocketOptions, bool Drain = false);
  void SetLingerOption();
  void SetKeepAliveOption();
  void PostSelfWriteReport();
  bool SendQueueEmpty();
  // Pumps: waits for the next event (at most MaxWaitMs ms, <0 without limit).
  void WaitForMessages(int MaxWaitMs);
  bool ReceiveFailedBlocking();  // LastError set from a failed receive that would block

  SOCKET FHSocket = INVALID_SOCKET;
  HWND FWindowHandle = 0;
  std::uintptr_t FThreadId = 0;
  sockaddr_in sin{};
  int FAddrFormat = PF_INET;
  int FProto = IPPROTO_TCP;
  int FType = SOCK_STREAM;
  std::uint16_t FPortNum = 0;
  std::uint16_t FLocalPortNum = 0;
  std::string FAddrStr;
  std::string FPortStr;
  std::string FProtoStr = "tcp";
  std::string FLocalAddr = "0.0.0.0";
  std::string FLocalPortStr = "0";
  bool FAddrAssigned = false;
  bool FAddrResolved = false;
  bool FPortAssigned = false;
  bool FPortResolved = false;
  bool FProtoAssigned = true;
  bool FProtoResolved = false;
  bool FLocalPortResolved = false;
  long FSelectEvent = 0;
  bool FPaused = false;
  bool bAllSent = true;
  bool FCloseInvoked = false;
  bool FTerminated = false;
  winsock::HANDLE FDnsLookupHandle = 0;
  bool FDnsLookupCheckMsg = false;
  TMessage FDnsLookupTempMsg;
  std::deque<std::unique_ptr<SockBuf::TBuffer>> FBufList;
  int FBufSize = 1460;
  TSockLogger* FSockLogger = nullptr;
  TSocketState FState = wsClosed;
  int FLastError = 0;
  int FReadCount = 0;
  int FSendFlags = 0;
  // Set by a RecvRaw that served bytes already counted when they were read from the socket.
  bool FServedFromBuffer = false;
  // Grows with every handle the socket takes (descriptor numbers are reused at once), so
  // a report handler can tell that one of its handlers closed and connected again.
  std::uint64_t FConnectionId = 0;

 private:
  void MessageArrived(TMessage& Msg);
  void WMASyncSelect(TMessage& Msg);
  void WMAsyncGetHostByName(TMessage& Msg);
  void WMAsyncGetHostByAddr(TMessage& Msg);
  void FailLookupInput(const std::string& Msg);
  bool ReverseLookupInputOk(const std::string& HostAddr);
  void CancelLookupAndClearResults();
  void StartLookup(const std::string& Caller, const std::string& Subject, const std::function<winsock::HANDLE()>& Start,
                   void (TCustomAsyncSocket::*Reply)(TMessage&));
  void TakeLookupReply(TMessage& Msg, void (TCustomAsyncSocket::*Store)(const winsock::THostEntry&));
  void StoreAddresses(const winsock::THostEntry& E);
  void StoreNames(const winsock::THostEntry& E);
  void DeleteFreed();
  void ResetAfterClose();

  bool FDestroying = false;
  bool FTornDown = false;
  bool FFreePending = false;
  int FDispatchDepth = 0;
};

}  // namespace AsyncSocket
