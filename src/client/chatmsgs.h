// The chat-messages window: mentions of the own nick, links posted in channels, and a text
// search over a channel's view or a log file. Created hidden at start, lives for the whole run.
#pragma once

#include <QWidget>
#include <string>

namespace chatmsgs {

class Tfrm_Chatmsgs : public QWidget {
  Q_OBJECT
 public:
  explicit Tfrm_Chatmsgs(QWidget* parent = nullptr);
  ~Tfrm_Chatmsgs() override;

  // Called once per channel message, after it is shown: collects a mention and the links.
  void ChatMsgsCheck(const std::string& Channel, const std::string& Msg, const std::string& Nick);
  // Adds a link unless one with the same text is listed.
  void AddURL(const std::string& Url);
};

extern Tfrm_Chatmsgs* frm_Chatmsgs;

}  // namespace chatmsgs
