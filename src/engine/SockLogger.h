// TSockLogger: receives diagnostic messages from the sockets bound to it and writes them
// to the chosen destinations (an event, the debug output, a log file).
#pragma once

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/classes.h"

namespace SockLogger {

// Each enumerator's value is its bit position in TLogOptions, so all 13 fit in its 32-bit mask.
enum TLogOption {
  loDestEvent,
  loDestFile,
  loDestOutDebug,
  loAddStamp,
  loWsockErr,
  loWsockInfo,
  loWsockDump,
  loSslErr,
  loSslInfo,
  loSslDump,
  loProtSpecErr,
  loProtSpecInfo,
  loProtSpecDump
};

// A set of TLogOption.
class TLogOptions {
 public:
  TLogOptions() = default;
  TLogOptions(std::initializer_list<TLogOption> l) {
    for (auto o : l) Include(o);
  }
  // Tests the bit at the option's position. For example, loAddStamp is 3, so it is bit 0x8.
  bool Contains(TLogOption o) const { return (FBits >> static_cast<unsigned>(o)) & 1u; }
  void Include(TLogOption o) { FBits |= 1u << static_cast<unsigned>(o); }
  void Exclude(TLogOption o) { FBits &= ~(1u << static_cast<unsigned>(o)); }
  bool operator==(const TLogOptions&) const = default;

 private:
  std::uint32_t FBits = 0;
};

// lfoOverwrite truncates the file each time it is opened, including the reopen after a name
// change.
enum TLogFileOption { lfoAppend, lfoOverwrite };

class ELoggerException : public std::exception {
 public:
  explicit ELoggerException(std::string m) : FMessage(std::move(m)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const { return FMessage; }

 private:
  std::string FMessage;
};

using TSockLogEvent = std::function<void(TObject* Sender, TLogOption LogOption, const std::string& Msg)>;

// Only the destination options and loAddStamp change what LogMessage does. Sender and LogOption
// are passed on to the event handler untouched.
class TSockLogger : public TObject {
 public:
  TSockLogger();
  ~TSockLogger() override;
  TSockLogger(const TSockLogger&) = delete;
  TSockLogger& operator=(const TSockLogger&) = delete;

  TLogOptions LogOptions() const;
  void SetLogOptions(TLogOptions Value);
  std::string LogFileName() const;
  void SetLogFileName(const std::string& Value);
  TLogFileOption LogFileOption() const;
  void SetLogFileOption(TLogFileOption Value);
  void SetOnSockLogEvent(TSockLogEvent Value);

  void LogMessage(TObject* Sender, TLogOption LogOption, const std::string& Msg);

  // Free notification: Removed(this) is called for every registration when the logger dies.
  void FreeNotification(const void* Key, std::function<void(TSockLogger*)> Removed);
  void RemoveFreeNotification(const void* Key);

 private:
  void OpenLogFile();

  // Recursive so that an event handler called from LogMessage may call the setters on the same
  // thread.
  mutable std::recursive_mutex FLock;
  TLogOptions FLogOptions;
  std::string FLogFileName;
  TLogFileOption FLogFileOption = lfoAppend;
  TSockLogEvent FOnSockLogEvent;
  std::unique_ptr<std::fstream> FLogStream;
  // Set by the destructor; LogMessage then returns without writing.
  bool FDestroying = false;
  // One callback per Key: registering the same Key again replaces its callback.
  std::map<const void*, std::function<void(TSockLogger*)>> FNotified;
};

}  // namespace SockLogger
