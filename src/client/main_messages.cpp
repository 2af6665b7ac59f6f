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

// The page of private conversation Index.
int PMPage(int32_t Index) { return 1 + static_cast<int>(ChannelMemos.size()) + Index; }

// Opens the private conversation of Nick for an incoming message and marks its tab unless it
// is the active one; returns its window index.
int32_t OpenIncomingPM(Tfrm_main* f, const std::string& Nick, const std::string& FirstText,
                       const std::string& Address) {
  uCommon::OpenPMWindow(Nick, FirstText, Address);
  const auto idx = static_cast<int32_t>(PMMemos.size()) - 1;
  f->AddHighlight(PMPage(idx));
  return idx;
}

// A sender that cannot be a private conversation: no nick, or a channel's name (which only a
// hostile server gives as a sender). Its tab would stand among the channel tabs and its log
// would be the channel's.
bool NoConversation(const std::string& Nick) { return Nick.empty() || Nick[0] == '#'; }

// A private message or action of such a sender: said in the Status tab only.
void SaidByNoConversation(Tfrm_main* f, const std::string& Line) {
  f->MemoStatus->Lines.Add(Line);
  f->AddHighlight(0);
}

}  // namespace

void Tfrm_main::ircMessagePrivate(TObject*, const std::string& Nickname, const std::string& Ident,
                                  const std::string& Mask, const std::string& Content) {
  if (NoConversation(Nickname)) {
    CurrentKey.clear();
    return SaidByNoConversation(this,
                                uCommon::TimeStamp() + "<" + Nickname + "> " + uCommon::CleanIncomingText(Content));
  }
  // The nick's private conversation, found by its name as the server folds it: "Bob" writes
  // in bob's tab. (A tab of another kind with that caption, such as Status, does not count.)
  CurrentWindowIndex = GetWindowIndex(Nickname, "PM");
  const bool found = ValidPM(CurrentWindowIndex);
  if (!found)
    CurrentWindowIndex = OpenIncomingPM(this, Nickname, uCommon::CleanIncomingText(Content), Ident + "@" + Mask);

  const std::string text = MessageText(this, Nickname, Content);
  if (found) {
    const std::string line = uCommon::TimeStamp() + "<" + Nickname + "> " + text;
    PMMemos[static_cast<std::size_t>(CurrentWindowIndex)]->Lines.Add(line);
    uCommon::WriteToLog(uCommon::LogFileName(Nickname), line);
    AddHighlight(PMPage(CurrentWindowIndex));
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
    AddHighlight(1 + CurrentWindowIndex);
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
  AddHighlight(0);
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
  if (NoConversation(NickName)) return SaidByNoConversation(this, line);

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
  // The tab in front has nothing new to show.
  if (Page == PageControl1->ActivePageIndex()) return;
  HighlightedPages.Add(Page);
}

void Tfrm_main::HighlightTimerTimer() {
  // The tab in front is never among them, however it got there.
  const int active = PageControl1->ActivePageIndex();
  if (HighlightedPages.Contains(active)) {
    HighlightedPages.Remove(active);
    PageControl1->Pages(active)->SetHighlighted(false);
  }
  if (HighlightedPages.empty()) return;
  const int count = PageControl1->PageCount();
  const auto first = rtl::TryStrToInt(HighlightedPages.front());
  if (!first || *first < 0 || *first >= count) {
    // Entries name existing pages; one that does not is dropped rather than followed.
    HighlightedPages.Remap([first](int p) { return first && p == *first ? -1 : p; });
    return;
  }
  // Each marked tab changes its look; a tab whose look stays costs nothing (nor does the row).
  const bool state = !PageControl1->Pages(*first)->Highlighted();
  for (const int page : HighlightedPages.Numbers())
    if (page >= 0 && page < count) PageControl1->Pages(page)->SetHighlighted(state);
}

}  // namespace main_unit
