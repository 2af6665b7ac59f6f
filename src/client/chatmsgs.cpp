#include "client/chatmsgs.h"

namespace chatmsgs {

Tfrm_Chatmsgs* frm_Chatmsgs = nullptr;

Tfrm_Chatmsgs::Tfrm_Chatmsgs(QWidget* parent) : QWidget(parent) { frm_Chatmsgs = this; }

Tfrm_Chatmsgs::~Tfrm_Chatmsgs() {
  if (frm_Chatmsgs == this) frm_Chatmsgs = nullptr;
}

void Tfrm_Chatmsgs::ChatMsgsCheck(const std::string&, const std::string&, const std::string&) {}

void Tfrm_Chatmsgs::AddURL(const std::string&) {}

}  // namespace chatmsgs
