// Incoming messages (private, channel, notice, action) and the marking of tabs with news.
#include "client/chatmsgs.h"
#include "client/main.h"
#include "engine/ircblowfish.h"
#include "platform/rtl.h"

namespace main_unit {

using uCommon::ValidChannel;
using uCommon::ValidPM;

namespace {

std::string ActiveCaption(const Tfrm_main* f) {
  const TTabSheet* page = f->PageControl1->ActivePage();
  return page ? page->Caption() : std::string();
}

// The text of a message in the conversation Name: decrypted with the conversation's key when
// it carries the "+OK" mark, and made one clean line either way. CurrentKey is left set.
std::string MessageText(const Tfrm_main* f, const std::string& Name, const std::string& Content) {
  const int32_t nr = f->GetWindowNr(rtl::LowerCase(Name));
  CurrentKey = nr >= 0 ? ChatWindows[static_cast<std::size_t>(nr)]->Key : std::string();
  if (!CurrentKey.empty() && Content.compare(0, 3, "+OK") == 0)
    return ircblowfish::FishDecryptText(std::string_view(Content).substr(std::min<std::size_t>(4, Content.size())),
                                        CurrentKey);
  return uCommon::CleanIncomingText(Content);
}

// Opens the private conversation of Nick for an incoming message and marks its tab unless it
// is the active one; returns its window index.
int32_t OpenIncomingPM(Tfrm_main* f, const std::string& Nick, const std::string& FirstText,
                       const std::string& Address) {
  uCommon::OpenPMWindow(Nick, FirstText, Address);
  const auto idx = static_cast<int32_t>(PMMemos.size()) - 1;
  if (ActiveCaption(f) != Nick) f->AddHighlight(1 + static_cast<int>(ChannelMemos.size()) + idx);
  return idx;
}

}  // namespace

void Tfrm_main::ircMessagePrivate(TObject*, const std::string& Nickname, const std::string& Ident,
                                  const std::string& Mask, const std::string& Content) {
  // A tab captioned with the nick (exactly) that belongs to a private conversation. A tab of
  // the same caption without one (the Status tab for a nick "Status") does not count.
  bool found = false;
  for (int i = 0; i < PageControl1->PageCount() && !found; ++i) found = PageControl1->Pages(i)->Caption() == Nickname;
  const std::string lower = rtl::LowerCase(Nickname);
  if (found && !ValidPM(GetWindowIndex(lower, "PM"))) found = false;
  if (!found)
    CurrentWindowIndex = OpenIncomingPM(this, Nickname, uCommon::CleanIncomingText(Content), Ident + "@" + Mask);

  const std::string text = MessageText(this, Nickname, Content);
  if (found) {
    CurrentWindowIndex = GetWindowIndex(lower, "PM");
    const std::string line = uCommon::TimeStamp() + "<" + Nickname + "> " + text;
    PMMemos[static_cast<std::size_t>(CurrentWindowIndex)]->Lines.Add(line);
    uCommon::WriteToLog(uCommon::LogFileName(Nickname), line);
    if (ActiveCaption(this) != Nickname) AddHighlight(1 + static_cast<int>(ChannelMemos.size()) + CurrentWindowIndex);
  }
  CurrentKey.clear();
}

void Tfrm_main::ircMessageChannel(TObject*, const std::string& Channelname, const std::string& Content,
                                  const std::string& Nickname, const std::string&, const std::string&) {
  const std::string text = MessageText(this, Channelname, Content);
  const std::string lower = rtl::LowerCase(Channelname);
  CurrentWindowIndex = GetWindowIndex(lower, "Channel");
  // Lines still in flight for a channel whose tab was closed are dropped.
  if (ValidChannel(CurrentWindowIndex)) {
    const std::string line = uCommon::TimeStamp() + "<" + Nickname + "> " + text;
    uCommon::AddLineKeepScroll(CurrentWindowIndex, line, "Channel");
    uCommon::WriteToLog(uCommon::LogFileName(Channelname), line);
    if (chatmsgs::frm_Chatmsgs) chatmsgs::frm_Chatmsgs->ChatMsgsCheck(Channelname, text, Nickname);
    if (rtl::LowerCase(ActiveCaption(this)) != lower) AddHighlight(1 + CurrentWindowIndex);
  }
  CurrentKey.clear();
}

void Tfrm_main::ircMessageNotice(TObject*, const std::string& NickName, const std::string& Content) {
  if (NickName == "server") return;
  const std::string active = ActiveCaption(this);
  const bool inChannel = NickName != "NickServ" && NickName != "HostServ" &&
                         ValidChannel(CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(active), "Channel"));
  // An encrypted notice is read with the key of the channel it is shown in, else with the key
  // of the sender's private conversation.
  const std::string text = MessageText(this, inChannel ? active : NickName, Content);
  CurrentKey.clear();
  const std::string line = uCommon::TimeStamp() + "***" + NickName + "*** " + text;
  if (inChannel) {
    uCommon::AddLineKeepScroll(CurrentWindowIndex, line, "Channel");
    return;
  }
  MemoStatus->Lines.Add(line);
  if (active != "Status") AddHighlight(0);
}

void Tfrm_main::ircMessageAction(TObject*, const std::string& NickName, const std::string& Content,
                                 const std::string& Destination) {
  // The engine leaves the closing CTCP mark on the text.
  std::string body = Content;
  if (!body.empty() && body.back() == '\1') body.pop_back();
  // An encrypted action is read with the key of its channel, or of the sender's conversation.
  const bool toChannel = !Destination.empty() && Destination[0] == '#';
  const std::string text = MessageText(this, toChannel ? Destination : NickName, body);
  CurrentKey.clear();
  const std::string line = uCommon::TimeStamp() + "*A* " + NickName + " " + text;

  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(Destination), "Channel");
  if (ValidChannel(CurrentWindowIndex)) {
    uCommon::AddLineKeepScroll(CurrentWindowIndex, line, "Channel");
    uCommon::WriteToLog(uCommon::LogFileName(Destination), line);
    return;
  }
  // An action for a channel without a tab is dropped like its messages.
  if (toChannel) return;

  CurrentWindowIndex = GetWindowIndex(rtl::LowerCase(NickName), "PM");
  if (!ValidPM(CurrentWindowIndex)) {
    // The first word of a nick without a private tab opens one, as a message does.
    CurrentWindowIndex = OpenIncomingPM(this, NickName, "", "");
    uCommon::LogSessionStart(NickName);
  }
  uCommon::AddLineKeepScroll(CurrentWindowIndex, line, "PM");
  uCommon::WriteToLog(uCommon::LogFileName(NickName), line);
}

// ---------------------------------------------------------------- highlighting

void Tfrm_main::AddHighlight(int Page) {
  for (const auto& e : HighlightedPages)
    if (rtl::TryStrToInt(e) == Page) return;
  HighlightedPages.push_back(rtl::IntToStr(Page));
}

void Tfrm_main::HighlightTimerTimer() {
  if (HighlightedPages.empty()) return;
  const auto first = rtl::TryStrToInt(HighlightedPages.front());
  if (!first || *first < 0 || *first >= PageControl1->PageCount()) {
    // Entries name existing pages; one that does not is dropped rather than followed.
    HighlightedPages.erase(HighlightedPages.begin());
    return;
  }
  const bool state = !PageControl1->Pages(*first)->Highlighted();
  for (const auto& e : HighlightedPages) {
    const auto page = rtl::TryStrToInt(e);
    if (page && *page >= 0 && *page < PageControl1->PageCount()) PageControl1->Pages(*page)->SetHighlighted(state);
  }
}

}  // namespace main_unit
