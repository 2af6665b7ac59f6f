// The ident responder: answers "which user owns this connection" queries on the ident
// port about the component's IRC connection, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tamble {
class TAuthOptions;
class TTamble;
}  // namespace tamble

namespace TambleIdent {

// The IRC connection as the ident responder sees it: our port, the server's port and
// the server's numeric address. Not connected means no query is answered with a user.
struct TIdentConnection {
  bool Connected = false;
  uint16_t LocalPort = 0;
  uint16_t RemotePort = 0;
  std::string ServerAddress;
};

// Collects one ident query line from what a peer has sent so far. A peer that sends more
// than kMaxQuery bytes without a line end gets its first kMaxQuery bytes taken as the query.
class TIdentQueryReader {
 public:
  static constexpr std::size_t kMaxQuery = 512;
  // True once a whole query is there (then Query() holds it, without its line end).
  bool Feed(std::string_view data);
  bool Complete() const { return FComplete; }
  const std::string& Query() const { return FQuery; }

 private:
  std::string FQuery;
  bool FComplete = false;
};

// The answer line (CR LF included) to one ident query "<our port> , <server port>" from
// peerAddress. USERID only when the responder is enabled, the query names the port pair
// of the current IRC connection and the peer is that connection's server; otherwise
// ERROR : NO-USER, or ERROR : INVALID-PORT for a query without two valid ports.
std::string IdentAnswer(std::string_view query, std::string_view peerAddress, const TIdentConnection& connection,
                        const tamble::TAuthOptions& options);

// The listener and the connections it has accepted, answering from the owner's options
// and connection. Each connection gets one query line within the time allowed, one
// answer, and is closed.
class TIdentResponder {
 public:
  explicit TIdentResponder(tamble::TTamble& owner);
  ~TIdentResponder();
  TIdentResponder(const TIdentResponder&) = delete;
  TIdentResponder& operator=(const TIdentResponder&) = delete;

  // Opens the listener at the owner's AuthOptions.ListenAddress and ListenPort; false
  // when it cannot be opened.
  bool Start();
  // The port the listener is bound to.
  std::string Port() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace TambleIdent
