/*
 * Implements TSockLogger, whose setters, registrations and LogMessage all run under one recursive
 * lock. LogMessage builds the text once, with a time stamp in front when loAddStamp is set. It
 * hands that text to each chosen destination in turn: the event handler, the debug output, and the
 * log file. The file is opened on the first file write and again after a change of name. The
 * destructor stops further logging, closes the file and calls the free-notification callbacks.
 */
#include "engine/SockLogger.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/WinSock.h"
#include "platform/rtl.h"

namespace SockLogger {

TSockLogger::TSockLogger() = default;

TSockLogger::~TSockLogger() {
  // The callbacks are moved out under the lock and called after it is released. A callback that
  // calls RemoveFreeNotification therefore finds nothing to erase, and FDestroying makes any
  // LogMessage it sends return at once.
  std::map<const void*, std::function<void(TSockLogger*)>> notified;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FDestroying = true;
    FLogStream.reset();
    notified.swap(FNotified);
  }
  for (auto& n : notified)
    if (n.second) n.second(this);
}

TLogOptions TSockLogger::LogOptions() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FLogOptions;
}

void TSockLogger::SetLogOptions(TLogOptions Value) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FLogOptions = Value;
}

std::string TSockLogger::LogFileName() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FLogFileName;
}

void TSockLogger::SetLogFileName(const std::string& Value) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  // CompareText ignores letter case, so a name that changes only in case keeps the open file.
  if (rtl::CompareText(Value, FLogFileName) != 0) FLogStream.reset();  // the next write opens the new file
  FLogFileName = Value;
}

TLogFileOption TSockLogger::LogFileOption() const {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return FLogFileOption;
}

void TSockLogger::SetLogFileOption(TLogFileOption Value) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FLogFileOption = Value;
}

void TSockLogger::SetOnSockLogEvent(TSockLogEvent Value) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FOnSockLogEvent = std::move(Value);
}

void TSockLogger::FreeNotification(const void* Key, std::function<void(TSockLogger*)> Removed) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FNotified[Key] = std::move(Removed);
}

void TSockLogger::RemoveFreeNotification(const void* Key) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  FNotified.erase(Key);
}

void TSockLogger::OpenLogFile() {
  FLogStream.reset();
  if (FLogFileName.empty()) throw ELoggerException("File name empty");
  {
    // Create it when it does not exist yet.
    std::fstream probe(FLogFileName, std::ios::in | std::ios::binary);
    // An fstream opened for input and output without trunc fails when the file is missing, so a
    // missing file is created empty first.
    if (!probe.is_open()) std::ofstream(FLogFileName, std::ios::out | std::ios::binary);
  }
  std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary;
  if (FLogFileOption == lfoOverwrite) mode |= std::ios::trunc;
  auto s = std::make_unique<std::fstream>(FLogFileName, mode);
  if (!s->is_open()) throw ELoggerException("Cannot open log file \"" + FLogFileName + "\"");
  // The write position goes to the end, so in append mode new lines follow the old ones; in
  // overwrite mode the file was just truncated.
  s->seekp(0, std::ios::end);
  FLogStream = std::move(s);
}

namespace {
std::string TimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  // The milliseconds come from the epoch count, so the stamp reads hours, minutes, seconds and
  // milliseconds, for example "14:03:07:042".
  const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return buf;
}
}  // namespace

void TSockLogger::LogMessage(TObject* Sender, TLogOption LogOption, const std::string& Msg) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (FDestroying) return;
  const std::string text = FLogOptions.Contains(loAddStamp) ? TimeStamp() + " " + Msg : Msg;
  if (FLogOptions.Contains(loDestEvent) && FOnSockLogEvent) {
    // The handler is copied before the call, so a handler that replaces itself through
    // SetOnSockLogEvent does not destroy the function that is running.
    TSockLogEvent h = FOnSockLogEvent;
    h(Sender, LogOption, text);
  }
  if (FLogOptions.Contains(loDestOutDebug)) winsock::OutputDebugString(text);
  if (FLogOptions.Contains(loDestFile)) {
    // OpenLogFile throws ELoggerException when the name is empty or the file will not open. The
    // exception leaves LogMessage after the event and the debug output have already received the
    // text. Each line ends with CR LF and is flushed.
    if (!FLogStream) OpenLogFile();
    FLogStream->write(text.data(), static_cast<std::streamsize>(text.size()));
    FLogStream->write("\r\n", 2);
    FLogStream->flush();
  }
}

}  // namespace SockLogger
