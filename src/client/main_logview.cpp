// The log viewer: puts this month's log of the active channel above the channel's text.
#include <sys/stat.h>

#include "client/main.h"
#include "platform/dialogs.h"
#include "platform/filebytes.h"
#include "platform/rtl.h"

namespace main_unit {

namespace {

const char* const kLogEntryEnd = "###### LOG ENTRY END ######";

// The offset just past the line that starts at pos (CR, LF and CR LF end a line); the text's
// size for its last line.
std::size_t NextLine(const std::string& s, std::size_t pos) {
  const std::size_t e = s.find_first_of("\r\n", pos);
  if (e == std::string::npos) return s.size();
  return s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n' ? e + 2 : e + 1;
}

TMemo* ChannelMemo(int32_t index) {
  return uCommon::ValidChannel(index) ? ChannelMemos[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace

void Tfrm_main::tbtn_loadlogClick() {
  TTabSheet* page = PageControl1->ActivePage();
  if (!page) return;
  const std::string caption = page->Caption();
  const std::string name = rtl::LowerCase(caption);
  CurrentWindowIndex = GetWindowIndex(name, "Channel");
  TMemo* memo = ChannelMemo(CurrentWindowIndex);
  if (!memo) return;

  const std::string path = uCommon::LogFolder() + uCommon::LogFileName(caption);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    memo->Lines.Add("Not logfile found for " + caption);
    return;
  }
  if (dialogs::MessageDlg("Add log for: " + caption + "?", dialogs::TMsgDlgType::mtConfirmation,
                          dialogs::mbOK | dialogs::mbCancel) != dialogs::mrOk)
    return;

  // The box ran the event loop: the tab may have been closed or moved meanwhile.
  CurrentWindowIndex = GetWindowIndex(name, "Channel");
  memo = ChannelMemo(CurrentWindowIndex);
  if (!memo) return;

  // The file is read whole before the memo is touched; a read error leaves the tab as it was.
  std::string data;
  filebytes::ReadFileBytes(path, data);

  // The first two lines of a log are the join that opened it; a shorter log has fewer to skip.
  const std::size_t from = NextLine(data, NextLine(data, 0));
  const std::string previous = memo->Lines.Text();
  std::string text;
  text.reserve(data.size() - from + previous.size() + 32);
  text.append(data, from, std::string::npos);
  data = std::string();
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += '\n';
  text += kLogEntryEnd;
  text += '\n';
  text += previous;
  memo->Lines.SetText(std::move(text));
}

}  // namespace main_unit
