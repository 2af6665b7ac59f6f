// What the feed reader needs from the chat client, behind an interface of its own: the client
// implements it and registers it at start, tests register a recording fake. Without a sink the
// reader lists feeds but announces nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rssfeed {

class TFeedSink {
 public:
  virtual ~TFeedSink() = default;
  // Whether the IRC engine is connected and the server has registered the connection: lines
  // may go out.
  virtual bool IsConnected() = 0;
  // The active tab when it is a channel with a conversation: its window index, with its caption
  // in Caption; -1 when the active tab is no channel.
  virtual int32_t ActiveChannel(std::string& Caption) = 0;
  // Posts Text to channel Index (tab caption Target) in the user's name: shown, logged,
  // encrypted when the channel has a key and sent as a line of the client's own, which waits
  // behind what the user sends; shown and logged as it goes out. Text that fits TextRoom goes
  // out as one line. Then hears, once, whether it went out (maybe later, or before the call
  // returns); a line that does not go out is shown nowhere.
  virtual void AnnounceToChannel(int32_t Index, const std::string& Target, const std::string& Text,
                                 std::function<void(bool Sent)> Then) = 0;
  // The bytes of text one message to channel Target carries in one line.
  virtual std::size_t TextRoom(const std::string& Target) = 0;
  // Adds Line as it is (no time stamp) to channel Index's view; neither logged nor sent.
  virtual void AddChannelLine(int32_t Index, const std::string& Line) = 0;
  // Adds Line to the Status tab.
  virtual void AddStatusLine(const std::string& Line) = 0;
};

// The registered sink (nullptr when none).
TFeedSink* FeedSink();
void SetFeedSink(TFeedSink* Sink);

}  // namespace rssfeed
