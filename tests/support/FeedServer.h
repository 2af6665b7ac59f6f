// The feed tests' HTTP server on loopback (scripts/feed-http-peer): serves the files a test puts
// in its document folder, plus a stalling path, a huge body and redirects, and records every
// request it receives.
#pragma once

#include <QTemporaryDir>
#include <string>
#include <vector>

#include "support/TestPeers.h"

namespace testsupport {

struct HttpRequest {
  std::string Line;                  // "GET /feed.xml HTTP/1.1"
  std::vector<std::string> Headers;  // "Name: value", as received
  // The value of a header (name compared without regard to case), "" when absent.
  std::string Header(const std::string& Name) const;
  bool HasHeader(const std::string& Name) const;
};

class FeedServer {
 public:
  FeedServer() = default;
  ~FeedServer() { Stop(); }
  FeedServer(const FeedServer&) = delete;
  FeedServer& operator=(const FeedServer&) = delete;

  // False when python3 or the script is missing or the server did not come up.
  bool Start();
  void Stop() { FProc.Stop(); }
  int Port() const { return FPort; }
  // "http://127.0.0.1:<port>" followed by Path ("/feed.xml").
  std::string Url(const std::string& Path) const;
  // Serves Bytes under Name from now on.
  void Put(const std::string& Name, const std::string& Bytes);
  // Every request received so far, in order.
  std::vector<HttpRequest> Requests() const;
  // Requests whose request line holds Part.
  int Count(const std::string& Part) const;

 private:
  TestProcess FProc;
  QTemporaryDir FDir;
  int FPort = 0;
};

}  // namespace testsupport
