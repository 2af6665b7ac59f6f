// Shared parts of the IRC tests: one ngircd for the test program, and a component whose
// events are written to a log as "Name(arg|arg|...)".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tamble.h"
#include "support/TestPeers.h"

namespace irctest {

// The program's ngircd (started by the test environment); 0 when it did not come up.
int ServerPort();
std::string ServerLog();

class IrcClient {
 public:
  explicit IrcClient(const std::string& Nick);
  IrcClient(const IrcClient&) = delete;
  IrcClient& operator=(const IrcClient&) = delete;

  tamble::TTamble& irc() { return *FIrc; }
  std::vector<std::string> Log;

  // Connects to 127.0.0.1:Port (the shared server by default).
  void Connect(int Port = ServerPort());
  // Connected and past the message of the day.
  bool Registered() const { return FIrc->IsConnected() && !FIrc->InRegistration(); }
  bool Saw(const std::string& Entry) const;
  // The first log entry that begins with Head, "" when there is none.
  std::string Find(const std::string& Head) const;
  std::string Dump() const;

 private:
  std::unique_ptr<tamble::TTamble> FIrc;
};

// Pumps until every client is registered.
bool RegisterAll(std::initializer_list<IrcClient*> Clients, int TimeoutMs = 5000);

}  // namespace irctest
