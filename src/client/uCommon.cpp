#include "client/uCommon.h"

#include "client/main.h"
#include "platform/datetime.h"
#include "platform/rtl.h"

namespace uCommon {

using namespace main_unit;

std::string TimeStamp() {
  std::string r = "[";
  r += datetime::FormatDateTime("hh:nn", datetime::Now());
  r += "] ";
  return r;
}

std::string LogNameStem(const std::string& Name) {
  std::string r = Name;
  for (char& c : r) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || c == '/' || c == '\\') c = '_';
  }
  return r;
}

std::string LogFileName(const std::string& Name) {
  return LogNameStem(Name) + "-" + datetime::FormatDateTime("mm-yyyy", datetime::Now()) + ".log";
}

std::string LogFolder() { return ExePath + "logs/"; }

void NewChatWindow(const std::string& Name, const std::string& Key, const std::string& Kind, int32_t Index) {
  auto w = std::make_unique<TChatWindow>();
  w->Name = rtl::LowerCase(Name);
  w->Index = Index;
  w->Key = Key;
  w->Kind = Kind;
  ChatWindows.push_back(std::move(w));
}

void OpenPMWindow(const std::string& Nick, const std::string& FirstText, const std::string& Address) {
  (void)Address;
  Tfrm_main* f = frm_main;
  auto* sheet = new TTabSheet(f->PageControl1, Nick);
  ++PMCount;
  auto* memo = new TMemo(sheet);
  memo->setObjectName(QString("Memo%1").arg(PMCount));
  memo->setGeometry(f->MemoStatus->geometry());
  memo->SetChatColours();
  memo->Lines.Clear();
  memo->OnMouseUp = [f](Qt::MouseButton, int, int) { f->ed_Sendmsg->setFocus(); };
  memo->show();
  PMMemos.push_back(memo);
  memo->Lines.Add(TimeStamp() + "PM'ing with " + Nick);
  if (!FirstText.empty()) memo->Lines.Add(TimeStamp() + "<" + Nick + "> " + FirstText);
  NewChatWindow(Nick, "", "PM", static_cast<int32_t>(PMMemos.size()) - 1);
}

void CloseActiveWindow(const std::string& Channel) {
  Tfrm_main* f = frm_main;
  TPageControl* pc = f->PageControl1;
  std::string caption = Channel;
  if (caption.empty()) {
    if (!pc->ActivePage()) return;
    caption = pc->ActivePage()->Caption();
  }
  const std::string lower = rtl::LowerCase(caption);
  TTabSheet* sheet = nullptr;
  for (int i = 0; i < pc->PageCount(); ++i)
    if (rtl::LowerCase(pc->Pages(i)->Caption()) == lower) {
      sheet = pc->Pages(i);
      break;
    }
  std::string kind;
  int32_t idx = f->GetWindowIndex(lower, "Channel");
  if (idx >= 0 && idx < static_cast<int32_t>(ChannelMemos.size())) {
    kind = "Channel";
    f->irc->Part(caption, "");
    delete ChannelMemos[static_cast<std::size_t>(idx)];
    delete ChannelListBoxes[static_cast<std::size_t>(idx)];
    delete sheet;
    ChannelMemos.erase(ChannelMemos.begin() + idx);
    ChannelListBoxes.erase(ChannelListBoxes.begin() + idx);
    ChannelCount = static_cast<int32_t>(ChannelMemos.size());
    f->MemoStatus->Lines.Add(TimeStamp() + "*** You have left " + caption);
    f->MemoStatus->Lines.Add("-");
    if (pc->ActivePage() && pc->ActivePage()->Caption() != "Status") f->TabStatus->SetHighlighted(true);
    const int next = idx + 1;
    pc->SetActivePageIndex(next < pc->PageCount() ? next : pc->PageCount() - 1);
  } else {
    idx = f->GetWindowIndex(lower, "PM");
    if (idx < 0 || idx >= static_cast<int32_t>(PMMemos.size())) return;
    kind = "PM";
    delete PMMemos[static_cast<std::size_t>(idx)];
    delete sheet;
    PMMemos.erase(PMMemos.begin() + idx);
    PMCount = static_cast<int32_t>(PMMemos.size());
    const int next = static_cast<int>(ChannelMemos.size()) + idx + 1;
    pc->SetActivePageIndex(next < pc->PageCount() ? next : pc->PageCount() - 1);
  }
  const int32_t nr = f->GetWindowNr(lower);
  if (nr < 0) return;
  ChatWindows.erase(ChatWindows.begin() + nr);
  for (auto& w : ChatWindows)
    if (w->Kind == kind && w->Index > idx) --w->Index;
}

}  // namespace uCommon
