// The socket logger and the socket's logging hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "engine/SockLogger.h"
#include "socket_fixture.h"

namespace sockettest {
namespace {
using namespace SockLogger;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) { return testsupport::FileText(p.string()); }

fs::path TempFile(const char* name) {
  // The directory name includes the process id, so runs in parallel do not share files.
  fs::path dir = fs::temp_directory_path() / ("quibo-socklog-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path p = dir / name;
  // Any stale file is removed so that the first appending logger starts from an empty file.
  fs::remove(p);
  return p;
}

TEST(SockLoggerTest, FileDestinationAppendsAndOverwrites) {
  const fs::path p = TempFile("a.log");
  {
    TSockLogger l;
    l.SetLogOptions({loDestFile});
    l.SetLogFileName(p.string());
    l.LogMessage(nullptr, loWsockInfo, "one");
    l.LogMessage(nullptr, loWsockErr, std::string("t\0wo", 4));
  }
  // Every message is written as is, embedded NUL included, followed by CRLF: 5 bytes for "one\r\n"
  // plus 6 for the second line gives 11.
  EXPECT_EQ(ReadFile(p), std::string("one\r\nt\0wo\r\n", 11));
  {
    TSockLogger l;  // append is the default
    l.SetLogOptions({loDestFile});
    l.SetLogFileName(p.string());
    l.LogMessage(nullptr, loWsockInfo, "three");
  }
  EXPECT_EQ(ReadFile(p), std::string("one\r\nt\0wo\r\nthree\r\n", 18));
  {
    TSockLogger l;
    l.SetLogOptions({loDestFile});
    // The overwrite option is set before the file name is given.
    l.SetLogFileOption(lfoOverwrite);
    l.SetLogFileName(p.string());
    l.LogMessage(nullptr, loWsockInfo, "fresh");
  }
  EXPECT_EQ(ReadFile(p), "fresh\r\n");
}

TEST(SockLoggerTest, EmptyFileNameAndEventForm) {
  TSockLogger l;
  // A file destination without a file name throws on the first message, not when the options are
  // set.
  l.SetLogOptions({loDestFile});
  try {
    l.LogMessage(nullptr, loWsockInfo, "x");
    ADD_FAILURE();
  } catch (const ELoggerException& e) {
    EXPECT_EQ(e.Message(), "File name empty");
  }
  std::vector<std::string> got;
  l.SetLogOptions({loDestEvent, loAddStamp});
  l.SetOnSockLogEvent([&](TObject*, TLogOption o, const std::string& m) {
    EXPECT_EQ(o, loWsockDump);
    got.push_back(m);
  });
  l.LogMessage(nullptr, loWsockDump, "msg");
  ASSERT_EQ(got.size(), 1u);
  // With loAddStamp the callback receives hours, minutes, seconds and milliseconds, a space, and
  // then the message.
  EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\d\d:\d\d:\d\d:\d\d\d msg)"))) << got[0];
}

class SockLoggerSocketTest : public SocketTest {};

TEST_F(SockLoggerSocketTest, SocketMessagesAndFreeNotification) {
  testsupport::LoopbackListener peer;
  // The test owns this logger and deletes it before the socket is gone.
  auto* logger = new TSockLogger();
  std::vector<std::string> got;
  logger->SetLogOptions({loDestEvent, loWsockInfo, loWsockDump});
  logger->SetOnSockLogEvent([&](TObject*, TLogOption, const std::string& m) { got.push_back(m); });
  TAsyncSocket* s = NewSocket();
  Record(s);
  s->SetSockLogger(logger);
  int fd = -1;
  ASSERT_NO_FATAL_FAILURE(ConnectToPeer(s, peer, fd));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "TAsyncSocket will connect to 127.0.0.1:" + std::to_string(peer.Port()));
  bool sawConnect = false;
  for (const auto& m : got)
    sawConnect = sawConnect || std::regex_match(m, std::regex(R"(AsyncSelect CtrlSocket\d+, 16 FD_CONNECT)"));
  EXPECT_TRUE(sawConnect);
  s->SendString("x");
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& m : got)
      if (std::regex_match(m, std::regex(R"([0-9A-F]{8} TriggerDataSent \d+)"))) return true;
    return false;
  }));
  // Deleting the logger clears the socket's pointer to it, so later socket calls do not reach the
  // freed logger.
  delete logger;  // the socket forgets it
  EXPECT_EQ(s->GetSockLogger(), nullptr);
  s->Close();
  testsupport::CloseFd(fd);
}

}  // namespace
}  // namespace sockettest
