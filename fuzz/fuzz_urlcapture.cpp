// Channel messages through the chat-messages window's check, with link capture and mentions on.
// Every link listed is a piece of the message without a blank that begins with a link prefix,
// listed once; every blank-separated word that begins with "ftp://", "http://", "https://" or
// "www." (and is not cut at the end of the message) is listed; a link the window would open is
// an http, https or ftp URL with a host.
//
// Input: the message.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "client/chatmsgs.h"
#include "client/main.h"
#include "platform/rtl.h"
#include "platform/userdata.h"
#include "support/fuzzsupport.h"

namespace {

using fuzzsupport::Fail;

bool StartsWithAny(const std::string& Lower, std::initializer_list<const char*> Prefixes) {
  for (const char* p : Prefixes)
    if (Lower.rfind(p, 0) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static chatmsgs::Tfrm_Chatmsgs* w = [] {
    fuzzsupport::EnsureApp();
    fuzzsupport::FailOnAnyBox();
    const std::string folder = fuzzsupport::TempFolder() + "urls";
    ::mkdir(folder.c_str(), 0700);
    if (::chdir(folder.c_str()) != 0) Fail("cannot enter the working folder", folder);
    platform::ConfigFolderOverride = "./";  // the settings file of this folder, never the user's
    std::ofstream(main_unit::SettingsFile().FileName())
        << "[settings]\nnickname=me\nMentionPresent=1\nURLFTP=1\nURLHTTP=1\nURLWWW=1\n";
    return new chatmsgs::Tfrm_Chatmsgs();  // lives as long as the program
  }();
  const std::string msg(reinterpret_cast<const char*>(data), size);
  const std::string lowMsg = rtl::LowerCase(msg);
  w->btn_clearurlsClick();
  w->btn_clearmentionClick();
  w->ChatMsgsCheck("#c", msg, "bob");

  std::set<std::string> listed;
  for (const std::string& url : w->Urls()) {
    if (!listed.insert(url).second) Fail("a link is listed twice", url);
    if (url.find(' ') != std::string::npos) Fail("a link holds a blank", url);
    if (msg.find(url) == std::string::npos) Fail("a link is no piece of the message", url);
    if (!StartsWithAny(rtl::LowerCase(url), {"ftp://", "http://", "https://", "www."}))
      Fail("a link does not begin with a link prefix", url);
    const QUrl opened = chatmsgs::LinkUrl(url);
    if (opened.isEmpty()) continue;
    const QString scheme = opened.scheme().toLower();
    if ((scheme != "http" && scheme != "https" && scheme != "ftp") || opened.host().isEmpty() || !opened.isValid())
      Fail("a link would open as no http, https or ftp URL with a host", url);
  }

  std::set<std::string> lowListed;
  for (const auto& u : listed) lowListed.insert(rtl::LowerCase(u));
  for (std::size_t start = 0; start <= lowMsg.size();) {
    const std::size_t blank = lowMsg.find(' ', start);
    if (blank == std::string::npos) break;  // the last word may be cut at 400 bytes
    const std::string word = lowMsg.substr(start, blank - start);
    if (StartsWithAny(word, {"ftp://", "http://", "https://", "www."}) && !lowListed.count(word))
      Fail("a link in the message is not listed", word);
    start = blank + 1;
  }
  return 0;
}
