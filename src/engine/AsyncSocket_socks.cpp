// TCustomSocksSocket: connecting through a SOCKS 4, 4A or 5 proxy.
#include "engine/AsyncSocket_internal.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl.h"

namespace AsyncSocket {

using namespace detail;
using winsock::SOCKET_ERROR;

TCustomSocksSocket::~TCustomSocksSocket() { Teardown(); }

// Goes back to no proxy and level 5, and resets the negotiation state, its timer and the reply
// counters.
void TCustomSocksSocket::ResetToDefaults() {
  TCustomAsyncSocket::ResetToDefaults();
  EndNegotiation();
  FSocksServer.clear();
  FSocksPort.clear();
  FSocksServerAssigned = false;
  FSocksPortAssigned = false;
  FSocksLevel = "5";
  FSocksRcvdCnt = 0;
  FSocksRcvdPtr = 0;
  FRcvCnt = 0;
}

void TCustomSocksSocket::SetSocksServer(const std::string& Value) {
  // Proxy settings change only while closed. A value that trims to empty clears the assignment, so
  // Connect goes direct.
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks server if not closed");
    return;
  }
  FSocksServer = rtl::Trim(Value);
  FSocksServerAssigned = !FSocksServer.empty();
}

void TCustomSocksSocket::SetSocksPort(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks port if not closed");
    return;
  }
  FSocksPort = rtl::Trim(Value);
  FSocksPortAssigned = !FSocksPort.empty();
}

void TCustomSocksSocket::SetSocksLevel(const std::string& Value) {
  if (FState != wsClosed) {
    ReportErrorCode(ws::WSAEISCONN, "Can't change socks level if not closed");
    return;
  }
  // Only 4, 4A in either case, and 5 are accepted. Uppercasing makes "4a" match the "4A" test in
  // SocksDoConnect.
  if (Value != "4" && Value != "4A" && Value != "4a" && Value != "5") {
    ReportErrorCode(ws::WSAEINVAL, "Invalid socks level. Must be 4, 4A or 5.");
    return;
  }
  FSocksLevel = rtl::UpperCase(Value);
}

namespace {
// Checks that a value fits a one-byte length or a NUL-terminated field: at most 255 bytes and no
// NUL inside.
bool FitsSocksField(const std::string& s) { return s.size() <= 255 && s.find('\0') == std::string::npos; }
}  // namespace

void TCustomSocksSocket::Connect() {
  TDispatchGuard guard(this);
  // Without a proxy the plain connect runs.
  if (!FSocksServerAssigned || FSocksServer.empty()) {
    TCustomAsyncSocket::Connect();
    return;
  }
  // Only TCP is relayed: "tcp" in any case, or protocol number "6", passes.
  if (rtl::LowerCase(FProtoStr) != "tcp" && rtl::Trim(FProtoStr) != "6") {
    ReportErrorCode(ws::WSAEPROTONOSUPPORT, "tcp is the only protocol supported thru socks server");
    return;
  }
  // Every field travels with a one-byte length or a NUL terminator.
  const char* bad = !FitsSocksField(FAddrStr)        ? "address"
                    : !FitsSocksField(SocksUsercode) ? "user code"
                    : !FitsSocksField(SocksPassword) ? "password"
                                                     : nullptr;
  if (bad) {
    ReportErrorCode(ws::WSAEINVAL, std::string("connect: socks ") + bad + " must be at most 255 bytes without NUL");
    return;
  }
  // The connection goes to the proxy; the destination port travels in the request.
  if (!ResolveGuarded("connect: ", [&] {
        ResolveRemotePort(FSocksPort);
        ResolveRemoteHost(FSocksServer);
        FSocksRemotePortNum = SocketResolvePort(FPortStr, FProtoStr);
      }))
    return;
  // Negotiation starts when the TCP connection to the proxy is reported, because
  // NotifySessionConnected sees socksNegociateMethods.
  FSocksState = socksNegociateMethods;
  FRcvCnt = 0;
  FSocksRcvdCnt = 0;
  TCustomAsyncSocket::Connect();
  // The connect may fail at once, ending negotiation or closing the handle; in that case no timer
  // is started.
  if (Gone() || FSocksState == socksNone || FHSocket == INVALID_SOCKET) return;
  // A proxy that accepts and then says nothing (or stops half-way) must not keep the connect
  // waiting for ever. The timer reports through the socket's window, as every notice does.
  FSocksTimer.disconnect();
  FSocksTimer.setSingleShot(true);
  QObject::connect(&FSocksTimer, &QTimer::timeout, [this, conn = FConnectionId] {
    msgwin::PostMessage(FWindowHandle, WM_SOCKS_TIMEOUT, 0, static_cast<msgwin::LPARAM>(conn));
  });
  FSocksTimer.start(SocksTimeoutMs);
}

void TCustomSocksSocket::EndNegotiation() {
  FSocksState = socksNone;
  FSocksTimer.stop();
}

void TCustomSocksSocket::WndProc(TMessage& MsgRec) {
  if (MsgRec.Msg != WM_SOCKS_TIMEOUT) {
    TCustomAsyncSocket::WndProc(MsgRec);
    return;
  }
  // Ignored once negotiation has ended, or when the id belongs to another connection.
  if (FSocksState == socksNone || FConnectionId != static_cast<std::uint64_t>(MsgRec.LParam)) return;
  WSASetLastErrorBound(ws::WSAETIMEDOUT);
  SocksFail(ws::WSAETIMEDOUT, "socks negotiation timed out");
}

void TCustomSocksSocket::Listen() {
  // A configured proxy rules out listening.
  if (FSocksServerAssigned && !FSocksServer.empty()) {
    ReportErrorCode(ws::WSAEINVAL, "Listening is not supported thru socks server");
    return;
  }
  TCustomAsyncSocket::Listen();
}

void TCustomSocksSocket::TriggerSocksConnected(std::uint16_t ErrCode) {
  if (OnSocksConnected) {
    // The handler is copied before the call, so it stays alive even if the handler replaces
    // OnSocksConnected. The two trigger methods below do the same.
    TSessionConnected h = OnSocksConnected;
    h(this, ErrCode);
  }
}

void TCustomSocksSocket::TriggerSocksError(int ErrCode, const std::string& Msg) {
  if (OnSocksError) {
    TSocksErrorEvent h = OnSocksError;
    h(this, ErrCode, Msg);
  }
}

void TCustomSocksSocket::TriggerSocksAuthState(TSocksAuthState AuthState) {
  if (OnSocksAuthState) {
    TSocksAuthStateEvent h = OnSocksAuthState;
    h(this, AuthState);
  }
}

void TCustomSocksSocket::NotifySessionConnected(std::uint16_t ErrCode) {
  // Outside method negotiation, notices go straight to the base. Inside it, the TCP connect to the
  // proxy has finished: OnSocksConnected fires, and on error the session-connected event reports
  // the failure.
  if (FSocksState != socksNegociateMethods) {
    TCustomAsyncSocket::NotifySessionConnected(ErrCode);
    return;
  }
  TriggerSocksConnected(ErrCode);
  if (Gone()) return;
  if (ErrCode != 0) {
    TCustomAsyncSocket::NotifySessionConnected(ErrCode);
    return;
  }
  // SOCKS 4 has no method step and sends the connect request at once.
  if (FSocksLevel[0] == '4') {
    SocksDoConnect();
    return;
  }
  // The SOCKS 5 greeting is version 5, one method, and that method: 2 for user code and password
  // or 0 for none. FSocksAuthNumber is kept so the server's choice can be checked.
  FSocksAuthNumber = SocksAuthentication == socksAuthenticateUsercode ? 2 : 0;
  const std::uint8_t greeting[3] = {5, 1, FSocksAuthNumber};
  Send(greeting, sizeof greeting);
}

void TCustomSocksSocket::SocksDoConnect() {
  FSocksState = socksConnect;
  const std::uint16_t port = WS(htons)(FSocksRemotePortNum);
  std::string req;
  // A SOCKS 4 request holds version 4, command 1 (connect), the port in network order and then the
  // address.
  if (FSocksLevel[0] == '4') {
    req.push_back(4);
    req.push_back(1);
    req.append(reinterpret_cast<const char*>(&port), 2);
    if (FSocksLevel == "4A") {
      const char addr[4] = {0, 0, 0, 1};
      req.append(addr, 4);
      req += SocksUsercode;
      req.push_back('\0');
      req += FAddrStr;
      req.push_back('\0');
    } else {
      std::uint32_t a;
      try {
        // Plain SOCKS 4 needs an IPv4 address resolved here. A failure is reported with 20017 and
        // the connection is closed.
        a = SocketResolveHost(FAddrStr);
      } catch (const ESocketException& e) {
        TriggerSocksError(20017, std::string("ESocketException ") + e.Message());
        if (Gone()) return;
        EndNegotiation();
        CloseConnection(true, 20017);
        return;
      }
      req.append(reinterpret_cast<const char*>(&a), 4);
      req += SocksUsercode;
      req.push_back('\0');
    }
  } else {
    // A SOCKS 5 request holds version 5, command 1 (connect), reserved 0 and address type 3
    // (name), then the name's length byte, the name and the port. Connect limited the name to 255
    // bytes, so the length byte can hold it.
    req.push_back(5);
    req.push_back(1);
    req.push_back(0);
    req.push_back(3);
    req.push_back(static_cast<char>(FAddrStr.size()));
    req += FAddrStr;
    req.append(reinterpret_cast<const char*>(&port), 2);
  }
  Send(req.data(), static_cast<int>(req.size()));
}

void TCustomSocksSocket::SocksDoAuthenticate() {
  // The login request holds version 1, then the user code and the password, each after a one-byte
  // length. Connect checked both to be at most 255 bytes.
  FSocksState = socksAuthenticate;
  TriggerSocksAuthState(socksAuthStart);
  if (Gone()) return;
  std::string req;
  req.push_back(1);
  req.push_back(static_cast<char>(SocksUsercode.size()));
  req += SocksUsercode;
  req.push_back(static_cast<char>(SocksPassword.size()));
  req += SocksPassword;
  Send(req.data(), static_cast<int>(req.size()));
}

void TCustomSocksSocket::SocksFail(int ErrCode, const std::string& Msg) {
  // The connection id is taken first: if an error handler closes and reconnects, the remaining
  // steps are skipped and the new connection is left alone.
  const std::uint64_t conn = FConnectionId;
  TriggerSocksError(ErrCode, Msg);
  if (Gone() || FConnectionId != conn) return;
  // Negotiation ends before NotifySessionConnected, so that call takes the base path and reports
  // ErrCode as a failed session connect. The connection is closed afterwards.
  EndNegotiation();
  FRcvCnt = 0;
  NotifySessionConnected(static_cast<std::uint16_t>(ErrCode));
  if (Gone() || FConnectionId != conn) return;
  CloseConnection(true, static_cast<std::uint16_t>(ErrCode));
}

int TCustomSocksSocket::SocksRead(int MaxCount) {
  // Appends up to MaxCount bytes to FRcvBuf at FRcvCnt. WSAEWOULDBLOCK counts as no data and
  // clears FLastError; other errors are kept and also return 0.
  if (MaxCount <= 0) return 0;
  const int r = TCustomAsyncSocket::RecvRaw(FRcvBuf + FRcvCnt, MaxCount, 0);
  if (r < 0) {
    FLastError = WSAGetLastErrorBound();
    if (FLastError == ws::WSAEWOULDBLOCK) FLastError = 0;
    return 0;
  }
  FReadCount += r;
  FRcvCnt += r;
  return r;
}

bool TCustomSocksSocket::TriggerDataAvailable(std::uint16_t ErrCode) {
  // Once negotiation is over, data takes the normal path. Every negotiation case returns true,
  // because those bytes are consumed here.
  if (FSocksState == socksNone) return TCustomAsyncSocket::TriggerDataAvailable(ErrCode);
  if (ErrCode != 0) {
    SocksFail(ErrCode, "data receive error");
    return true;
  }
  switch (FSocksState) {
    case socksNegociateMethods: {
      if (FSocksLevel[0] == '4') {
        SocksFail(20001, "TAsyncSocket logic error");
        return true;
      }
      // The method reply is 2 bytes: version 5 and the chosen method.
      SocksRead(kSocksReplySize - FRcvCnt);
      if (FRcvCnt < 2) return true;
      FRcvCnt = 0;
      if (FRcvBuf[0] != 5) {
        SocksFail(20002, "socks version error");
      } else if (FRcvBuf[1] == 0) {
        // If login was offered but the server needs none, handlers receive socksAuthNotRequired.
        if (FSocksAuthNumber == 2) {
          TriggerSocksAuthState(socksAuthNotRequired);
          if (Gone()) return true;
        }
        SocksDoConnect();
      } else if (FRcvBuf[1] == 2 && FSocksAuthNumber == 2) {
        // Credentials go out only when the login method was offered and chosen.
        SocksDoAuthenticate();
      } else {
        // Any other method, including a login the client did not offer, fails with 20003.
        SocksFail(20003, "authentification method not acceptable");
      }
      return true;
    }
    case socksAuthenticate: {
      // The login reply is 2 bytes: version 1, and status 0 for success. The version is checked as
      // soon as one byte is in, and more than 2 bytes is an error.
      SocksRead(kSocksReplySize - FRcvCnt);
      if (FRcvCnt >= 1 && FRcvBuf[0] != 1) {
        SocksFail(20002, "socks version error");
        return true;
      }
      if (FRcvCnt > 2) {
        SocksFail(20001, "too much data availaible");
        return true;
      }
      if (FRcvCnt < 2) return true;
      if (FRcvBuf[1] != 0) {
        SocksFail(20015, "socks authentication failed");
        return true;
      }
      FRcvCnt = 0;
      TriggerSocksAuthState(socksAuthSuccess);
      if (Gone()) return true;
      SocksDoConnect();
      return true;
    }
    case socksConnect: {
      if (FSocksLevel[0] == '5') {
        SocksRead(kSocksReplySize - FRcvCnt);
        // The version and status are checked as soon as each byte arrives, so a refusal is
        // reported without waiting for the full reply.
        if (FRcvCnt >= 1 && FRcvBuf[0] != 5) {
          SocksFail(20002, "socks version error");
          return true;
        }
        if (FRcvCnt >= 2 && FRcvBuf[1] != 0) {
          static const char* const kTexts[] = {"general SOCKS server failure", "connection not allowed by ruleset",
                                               "network unreachable",          "host unreachable",
                                               "connection refused",           "time to live expired",
                                               "command not supported",        "address type not supported"};
          const int code = FRcvBuf[1];
          // Codes 1 to 8 map to 20004 to 20011. Code 5, connection refused, gives 20008, the same
          // code as SOCKS 4 status 92.
          if (code >= 1 && code <= 8) SocksFail(20003 + code, kTexts[code - 1]);
          else SocksFail(20012, "unassigned error #" + rtl::IntToStr(code));
          return true;
        }
        // Five bytes are needed because the fifth one is the name length when the address type is
        // 3.
        if (FRcvCnt < 5) return true;
        int need;
        // The reply length is 4 header bytes, the bound address and 2 port bytes: 4+4+2 = 10 for
        // IPv4, 4+16+2 = 22 for IPv6, and 4+1+10+2 = 17 for a 10-byte name.
        switch (FRcvBuf[3]) {
          case 1: need = 10; break;              // IPv4 address
          case 3: need = FRcvBuf[4] + 7; break;  // name with its length
          case 4: need = 22; break;              // IPv6 address
          default: SocksFail(20011, "address type not supported"); return true;
        }
        if (FRcvCnt < need) return true;
        EndNegotiation();
        // Bytes past the reply already belong to the session. They stay in FRcvBuf from
        // FSocksRcvdPtr, and RecvRaw hands them out first: with need 10 and 15 bytes read, 5
        // remain at offset 10.
        FSocksRcvdPtr = need;
        FSocksRcvdCnt = FRcvCnt - need;
        FRcvCnt = 0;
        NotifySessionConnected(0);
        if (Gone()) return true;
        // FSocksState is now socksNone, so this call takes the normal path and delivers those
        // bytes.
        TriggerDataAvailable(0);
        return true;
      }
      // The SOCKS 4 reply is 8 bytes: a 0 version byte, the status, then the port and address.
      SocksRead(8 - FRcvCnt);
      if (FRcvCnt < 8) return true;
      FRcvCnt = 0;
      if (FRcvBuf[0] != 0) {
        SocksFail(20002, "socks version error");
        return true;
      }
      switch (FRcvBuf[1]) {
        // 90 grants the request, and 91 to 93 are the refusals, each mapped to a code in the 20000
        // range.
        case 90:
          EndNegotiation();
          NotifySessionConnected(0);
          if (Gone()) return true;
          TriggerDataAvailable(0);
          break;
        case 91: SocksFail(20016, "request rejected or failed"); break;
        case 92: SocksFail(20008, "connection refused"); break;
        case 93: SocksFail(20015, "authentification failed"); break;
        default: SocksFail(20012, "unassigned error #" + rtl::IntToStr(FRcvBuf[1])); break;
      }
      return true;
    }
    default: SocksFail(20013, "internal error"); return true;
  }
}

void TCustomSocksSocket::TriggerSessionClosed(std::uint16_t ErrCode) {
  // A close during authentication is first reported as socksAuthFailure.
  if (FSocksState == socksAuthenticate) {
    TriggerSocksAuthState(socksAuthFailure);
    if (Gone()) return;
  }
  TCustomAsyncSocket::TriggerSessionClosed(ErrCode);
}

int TCustomSocksSocket::RcvdCount() {
  // Bytes kept after the proxy reply are counted before the socket's own.
  if (FSocksRcvdCnt > 0) return FSocksRcvdCnt;
  return TCustomAsyncSocket::RcvdCount();
}

int TCustomSocksSocket::RecvRaw(void* Buffer, int BufferSize, int Flags) {
  // Kept bytes are served before the socket is read, and never mixed with socket data in one call.
  // FServedFromBuffer marks that the bytes came from the buffer.
  if (FSocksRcvdCnt <= 0) return TCustomAsyncSocket::RecvRaw(Buffer, BufferSize, Flags);
  if (BufferSize <= 0) return 0;
  const int n = std::min(BufferSize, FSocksRcvdCnt);
  FServedFromBuffer = true;
  std::memcpy(Buffer, FRcvBuf + FSocksRcvdPtr, static_cast<std::size_t>(n));
  FSocksRcvdPtr += n;
  FSocksRcvdCnt -= n;
  return n;
}

}  // namespace AsyncSocket
