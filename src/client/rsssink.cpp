/*
 * Connects the feed reader to the main window through the one file-scope TClientFeedSink. Register
 * installs it and Unregister takes it back. Most methods check frm_main first, so with no main
 * window they give false, -1, 0 or nothing.
 */
#include "client/rsssink.h"

#include "client/main.h"
#include "client/uCommon.h"
#include "platform/rtl.h"
#include "rss/feedsink.h"

namespace rsssink {

namespace {

using main_unit::frm_main;

class TClientFeedSink final : public rssfeed::TFeedSink {
 public:
  bool IsConnected() override {
    // Lines may go out only once registration with the server has ended.
    return frm_main && frm_main->irc && frm_main->irc->IsConnected() && !frm_main->irc->InRegistration();
  }

  int32_t ActiveChannel(std::string& Caption) override {
    Caption.clear();
    if (!frm_main) return -1;
    TTabSheet* active = frm_main->PageControl1->ActivePage();
    if (!active) return -1;
    // A Status or private tab has no channel record of that caption, so -1 comes back with Caption
    // empty.
    const int32_t idx = frm_main->GetWindowIndex(rtl::LowerCase(active->Caption()), "Channel");
    if (!uCommon::ValidChannel(idx)) return -1;
    Caption = active->Caption();
    return idx;
  }

  void AnnounceToChannel(int32_t Index, const std::string& Target, const std::string& Text,
                         std::function<void(bool Sent)> Then) override {
    if (!frm_main) {
      // Then still hears false, so its owner is not left waiting.
      if (Then) Then(false);
      return;
    }
    uCommon::AnnounceToChannel(Index, Target, frm_main->irc->IrcOptions.MyNick, Text, Then);
  }

  std::size_t TextRoom(const std::string& Target) override { return frm_main ? uCommon::ChannelTextRoom(Target) : 0; }

  void AddChannelLine(int32_t Index, const std::string& Line) override {
    if (!uCommon::ValidChannel(Index)) return;
    main_unit::ChannelMemos[static_cast<std::size_t>(Index)]->Lines.Add(Line);
  }

  void AddStatusLine(const std::string& Line) override {
    if (frm_main) frm_main->MemoStatus->Lines.Add(Line);
  }
};

TClientFeedSink GSink;

}  // namespace

void Register() { rssfeed::SetFeedSink(&GSink); }

void Unregister() {
  // Only this sink is cleared; another one set since stays in place.
  if (rssfeed::FeedSink() == &GSink) rssfeed::SetFeedSink(nullptr);
}

}  // namespace rsssink
