// The one way the report builders reach a conversation: the client implements this interface
// and registers it at start, so this library never depends on the client. Tests register a
// recording fake.
#pragma once

#include <string>

namespace SystemInfo {

class ConversationSink {
 public:
  virtual ~ConversationSink() = default;
  // Posts Text as the user's own message into the conversation of the active tab (channel
  // first, then private): shown, logged, encrypted when the conversation has a key, sent.
  // False when the active tab is no conversation (the Status tab): nothing happens then.
  virtual bool PostToActive(const std::string& Text) = 0;
  // The text of the options dialog's adapter list ("" when there is none).
  virtual std::string AdapterText() = 0;
};

// The registered sink; nullptr before registration (reports then post nothing).
ConversationSink* Sink();
void SetSink(ConversationSink* sink);

}  // namespace SystemInfo
