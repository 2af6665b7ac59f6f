// TCustomSocksSocket: the SOCKS 4, 4A and 5 client level of the socket component.
// Users include "engine/AsyncSocket.h".
#pragma once

#include <QTimer>
#include <cstdint>
#include <string>

#include "engine/AsyncSocket_core.h"

namespace AsyncSocket {

class TCustomSocksSocket : public TCustomAsyncSocket {
 public:
  TCustomSocksSocket() = default;

  const std::string& SocksServer() const { return FSocksServer; }
  virtual void SetSocksServer(const std::string& Value);
  const std::string& SocksPort() const { return FSocksPort; }
  virtual void SetSocksPort(const std::string& Value);
  const std::string& SocksLevel() const { return FSocksLevel; }
  void SetSocksLevel(const std::string& Value);
  std::string SocksUsercode;
  std::string SocksPassword;
  TSocksAuthentication SocksAuthentication = socksNoAuthentication;
  // How long the proxy may take, from the connect to its last reply, before the negotiation
  // fails with WSAETIMEDOUT (tests shorten it).
  int SocksTimeoutMs = 30000;
  TSessionConnected OnSocksConnected;
  TSocksErrorEvent OnSocksError;
  TSocksAuthStateEvent OnSocksAuthState;

  void Connect() override;
  void Listen() override;
  int RcvdCount() override;

 protected:
  ~TCustomSocksSocket() override;

  enum TSocksState { socksNone, socksNegociateMethods, socksAuthenticate, socksConnect };
  static constexpr int kSocksReplySize = 262;

  void ResetToDefaults() override;
  void WndProc(TMessage& MsgRec) override;
  void NotifySessionConnected(std::uint16_t ErrCode) override;
  void TriggerSessionClosed(std::uint16_t ErrCode) override;
  bool TriggerDataAvailable(std::uint16_t ErrCode) override;
  int RecvRaw(void* Buffer, int BufferSize, int Flags) override;
  virtual void TriggerSocksConnected(std::uint16_t ErrCode);
  virtual void TriggerSocksError(int ErrCode, const std::string& Msg);
  void TriggerSocksAuthState(TSocksAuthState AuthState);
  bool SocksNegotiating() const { return FSocksState != socksNone; }

 private:
  void SocksDoConnect();
  void SocksDoAuthenticate();
  void SocksFail(int ErrCode, const std::string& Msg);
  // The negotiation is over (done or failed): incoming bytes are the user's again.
  void EndNegotiation();
  int SocksRead(int MaxCount);

  TSocksState FSocksState = socksNone;
  std::string FSocksServer;
  std::string FSocksPort;
  std::string FSocksLevel = "5";
  bool FSocksServerAssigned = false;
  bool FSocksPortAssigned = false;
  std::uint16_t FSocksRemotePortNum = 0;
  std::uint8_t FSocksAuthNumber = 0;
  std::uint8_t FRcvBuf[kSocksReplySize] = {};
  int FRcvCnt = 0;
  int FSocksRcvdCnt = 0;
  int FSocksRcvdPtr = 0;
  // Runs from the connect through the proxy until the negotiation ends.
  QTimer FSocksTimer;
};

}  // namespace AsyncSocket
